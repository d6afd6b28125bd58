#include <stdexcept>
#include <utility>

#include "vela/TableRow.h"

namespace vela {
namespace {

// A row has a handful of fields: one allocation for the list instead of one
// per doubling.
constexpr size_t kTypicalColumns = 8;

// Up to this many columns a lookup walks the list (names of a few units
// compare without an allocation); beyond it the bag keeps an index by name,
// so that a wide row does not pay a walk per field.
constexpr size_t kIndexFrom = 8;

// What create() makes: final, so that the shared pointer's own destruction
// of the concrete type is plainly the whole object's.
class CreatedContext final : public TableRowSerializeContext {};

}  // namespace

std::shared_ptr<ITableRowSerializeContext> ITableRowSerializeContext::create() {
  return std::make_shared<CreatedContext>();
}

TableRowSerializeContext::TableRowSerializeContext() = default;

TableRowSerializeContext::TableRowSerializeContext(const TableRowSerializeContext&) = default;

TableRowSerializeContext::TableRowSerializeContext(TableRowSerializeContext&& other) noexcept
    : byName_(std::move(other.byName_)), columns_(std::move(other.columns_)) {
  other.byName_.clear();
  other.columns_.clear();
}

TableRowSerializeContext& TableRowSerializeContext::operator=(const TableRowSerializeContext&) =
    default;

TableRowSerializeContext& TableRowSerializeContext::operator=(
    TableRowSerializeContext&& other) noexcept {
  if (this == &other) return *this;
  byName_ = std::move(other.byName_);
  columns_ = std::move(other.columns_);
  other.byName_.clear();
  other.columns_.clear();
  return *this;
}

TableRowSerializeContext::~TableRowSerializeContext() = default;

// The index is empty exactly while the bag holds kIndexFrom columns or fewer:
// a row read from an answer then costs no node and no name copy per column.
// The column that takes the bag past it indexes every column, in order.
void TableRowSerializeContext::addColumn(const std::shared_ptr<ITableColumn>& column) {
  // Refused here rather than met later as a null column by the row writer.
  if (!column) throw std::invalid_argument("addColumn needs a column, not an empty pointer");
  if (columns_.capacity() == 0) columns_.reserve(kTypicalColumns);
  columns_.push_back(column);
  if (columns_.size() <= kIndexFrom) return;
  try {
    if (byName_.empty()) {
      std::map<std::u16string, std::shared_ptr<ITableColumn>> index;
      for (const std::shared_ptr<ITableColumn>& each : columns_)
        index.insert_or_assign(each->getColumnName(), each);
      byName_ = std::move(index);
    } else {
      byName_.insert_or_assign(column->getColumnName(), column);
    }
  } catch (...) {
    columns_.pop_back();
    throw;
  }
}

std::shared_ptr<ITableColumn> TableRowSerializeContext::getColumn(std::u16string name) {
  if (byName_.empty()) {
    // The last one added under the name wins, as in the index.
    for (auto at = columns_.rbegin(); at != columns_.rend(); ++at) {
      if ((*at)->getColumnName() == name) return *at;
    }
    return nullptr;
  }
  const auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  return found->second;
}

const std::vector<std::shared_ptr<ITableColumn>>& TableRowSerializeContext::getColumns() const {
  return columns_;
}

}  // namespace vela
