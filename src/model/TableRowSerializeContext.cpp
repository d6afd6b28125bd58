#include <stdexcept>
#include <utility>

#include "vela/TableRow.h"

namespace vela {
namespace {

constexpr size_t kTypicalColumns = 8;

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

void TableRowSerializeContext::addColumn(const std::shared_ptr<ITableColumn>& column) {
  // Refused here rather than met later as a null column by the row writer.
  if (!column) throw std::invalid_argument("addColumn needs a column, not an empty pointer");
  std::u16string name = column->getColumnName();
  // A row has a handful of fields: one allocation instead of one per doubling.
  if (columns_.capacity() == 0) columns_.reserve(kTypicalColumns);
  columns_.push_back(column);
  try {
    byName_.insert_or_assign(std::move(name), column);
  } catch (...) {
    columns_.pop_back();
    throw;
  }
}

std::shared_ptr<ITableColumn> TableRowSerializeContext::getColumn(std::u16string name) {
  const auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  return found->second;
}

const std::vector<std::shared_ptr<ITableColumn>>& TableRowSerializeContext::getColumns() const {
  return columns_;
}

}  // namespace vela
