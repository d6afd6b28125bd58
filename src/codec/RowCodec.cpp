#include "codec/RowCodec.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Text.h"
#include "model/Columns.h"

namespace vela {
namespace codec {
namespace {

using web::json::value;
using Members = std::vector<std::pair<utility::string_t, value>>;

// The key members of an answer row; compared as views, so that a name of
// another length is told apart by its length alone.
constexpr std::string_view kPartitionMember = "partition";
constexpr std::string_view kRowKeyMember = "rowKey";
constexpr std::string_view kETagMember = "etag";

// Names and texts are mostly ASCII, which converts unit for unit in either
// direction; anything else takes the full conversion, with its checks.
bool isAscii(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

bool isAscii(const std::string& text) {
  for (char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

std::string narrowed(const std::u16string& text) {
  if (!isAscii(text)) return text::toUtf8(text);
  return std::string(text.begin(), text.end());
}

std::u16string widened(const std::string& text) {
  if (!isAscii(text)) return text::toUtf16(text);
  return std::u16string(text.begin(), text.end());
}

value jsonString(const std::u16string& text) { return value::string(narrowed(text)); }

// Members are sorted by key (keep-order off), as in every object we send.
value sortedObject(Members members) { return value::object(std::move(members), false); }

// The integral value of a JSON number. One above INT64_MAX is held unsigned
// and is taken with the same 64 bits.
int64_t integralValue(const web::json::number& number) {
  return number.is_int64() ? number.to_int64() : static_cast<int64_t>(number.to_uint64());
}

// The column an answer member makes, or an empty pointer for a null, object
// or array value, which no field of a row can hold.
std::shared_ptr<ITableColumn> columnOf(const utility::string_t& name, const value& field) {
  switch (field.type()) {
    case value::String:
      return model::makeColumn(widened(name), String, widened(field.as_string()));
    case value::Boolean:
      return model::makeColumn(widened(name), Bool, ITableColumn::ValueAsString(field.as_bool()));
    case value::Number: {
      // Written with a fraction or an exponent ("1.0", "1e2"): a double.
      const web::json::number& number = field.as_number();
      if (!number.is_integral()) {
        return model::makeColumn(widened(name), Double,
                                 ITableColumn::ValueAsString(number.to_double()));
      }
      return model::makeColumn(widened(name), Long,
                               ITableColumn::ValueAsString(integralValue(number)));
    }
    default:
      return nullptr;
  }
}

}  // namespace

value writeColumn(const ITableColumn& column) {
  Members members;
  members.reserve(3);
  members.emplace_back("name", jsonString(column.getColumnName()));
  members.emplace_back("value", jsonString(column.getValue()));
  members.emplace_back("type", value::number(static_cast<int32_t>(column.getValueType())));
  return sortedObject(std::move(members));
}

value writeRow(ITableRow& row) {
  TableRowSerializeContext bag;
  row.serialize(&bag);

  const std::vector<std::shared_ptr<ITableColumn>>& columns = bag.getColumns();
  std::vector<value> fields;
  fields.reserve(columns.size());
  for (const std::shared_ptr<ITableColumn>& column : columns) {
    fields.push_back(writeColumn(*column));
  }

  Members members;
  members.reserve(5);
  members.emplace_back("partition", jsonString(row.getPartitionKey()));
  members.emplace_back("rowKey", jsonString(row.getRowKey()));
  members.emplace_back("etag", jsonString(row.getETag()));
  // Only the entity tag "*" itself asks the service to overwrite whatever
  // version it holds; the integer 1, not true, is what it expects.
  if (row.getETag() == u"*") members.emplace_back("force", value::number(1));
  members.emplace_back("fields", value::array(std::move(fields)));
  return sortedObject(std::move(members));
}

void readRow(ITableRow& row, const value& answerRow) {
  // On the stack: the bag lives only for this row's deserialize.
  TableRowSerializeContext bag;
  for (const auto& member : answerRow.as_object()) {
    const utility::string_t& name = member.first;
    const value& field = member.second;
    // The key members are matched whole and exactly; their values must be
    // strings (as_string throws otherwise, before deserialize runs).
    if (name == kPartitionMember) {
      row.setPartitionKey(widened(field.as_string()));
    } else if (name == kRowKeyMember) {
      row.setRowKey(widened(field.as_string()));
    } else if (name == kETagMember) {
      row.setETag(widened(field.as_string()));
    } else if (std::shared_ptr<ITableColumn> column = columnOf(name, field)) {
      bag.addColumn(column);
    }
  }
  row.deserialize(&bag);
}

}  // namespace codec
}  // namespace vela
