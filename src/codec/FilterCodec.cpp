#include "codec/FilterCodec.h"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Text.h"
#include "codec/RowCodec.h"

namespace vela {
namespace codec {
namespace {

using web::json::value;
using Members = std::vector<std::pair<utility::string_t, value>>;

using NameTable = std::map<int32_t, std::u16string>;

// Both tables are made on their first lookup and only read afterwards. They
// are never destroyed: a scan still building its body on another thread while
// the host calls exit() would otherwise read a table that exit() has freed.
const NameTable& conditionNames() {
  static const NameTable* const names = new NameTable{
      {MustPassAll, u"MUST_PASS_ALL"},
      {MustPassOne, u"MUST_PASS_ONE"},
  };
  return *names;
}

const NameTable& compareOpNames() {
  // clang-format off
  static const NameTable* const names = new NameTable{
      {Less, u"LESS"},
      {LessOrEqual, u"LESS_OR_EQUAL"},
      {Equal, u"EQUAL"},
      {GreaterOrEqual, u"GREATER_OR_EQUAL"},
      {Greater, u"GREATER"},
  };
  // clang-format on
  return *names;
}

// A value outside the table is sent as the empty name; the service decides.
std::u16string lookUp(const NameTable& table, int32_t key) {
  const auto found = table.find(key);
  return found == table.end() ? std::u16string() : found->second;
}

value jsonString(const std::u16string& text) { return value::string(text::toUtf8(text)); }

}  // namespace

std::u16string conditionName(FilterConditon condition) {
  return lookUp(conditionNames(), condition);
}

std::u16string compareOpName(ColumnFilterCompareOp op) { return lookUp(compareOpNames(), op); }

value encodeColumnFilter(const IColumnFilter& filter) {
  value compareOp = jsonString(compareOpName(filter.getFilterComparerOp()));
  const std::shared_ptr<ITableColumn> column = filter.getFilterValue();
  // Refused so that the scan fails cleanly instead of reading a null column.
  if (!column) throw std::invalid_argument("a column filter of the scan holds no column");
  Members members;
  members.reserve(2);
  members.emplace_back("compareOp", std::move(compareOp));
  members.emplace_back("field", writeColumn(*column));
  return value::object(std::move(members), false);
}

value encodeScanFilter(IRowScanFilter& filter) {
  value condition = jsonString(conditionName(filter.getFilterCondition()));
  const std::vector<std::shared_ptr<IColumnFilter>>& columnFilters = filter.ColumnFilters();
  std::vector<value> encoded;
  encoded.reserve(columnFilters.size());
  for (const std::shared_ptr<IColumnFilter>& columnFilter : columnFilters) {
    if (!columnFilter) throw std::invalid_argument("the scan filter lists an empty column filter");
    encoded.push_back(encodeColumnFilter(*columnFilter));
  }
  Members members;
  members.reserve(2);
  members.emplace_back("condition", std::move(condition));
  members.emplace_back("fieldFilters", value::array(std::move(encoded)));
  return value::object(std::move(members), false);
}

}  // namespace codec
}  // namespace vela
