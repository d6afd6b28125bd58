/*
 * Sends the columns a test queued through with() and, on the way back, files each column of an
 * answer in received under its name. The two sides stay separate, so reading a row does not change
 * what it would send.
 */
#include "Record.h"

#include <stdexcept>

namespace vela {
namespace testing {

Record::Record(const std::u16string& partitionKey, const std::u16string& rowKey,
               const std::u16string& eTag) {
  setPartitionKey(partitionKey);
  setRowKey(rowKey);
  setETag(eTag);
}

Record& Record::with(const std::u16string& name, TableValueType type, const std::u16string& text) {
  toSend_.push_back(ITableColumn::create(name, type, text));
  return *this;
}

void Record::serialize(ITableRowSerializeContext* context) {
  for (const auto& column : toSend_) context->addColumn(column);
}

void Record::deserialize(ITableRowSerializeContext* context) {
  // The reader hands over the library's own bag, which lists its columns.
  const auto* bag = dynamic_cast<TableRowSerializeContext*>(context);
  if (!bag) throw std::logic_error("the row reader's bag is not a TableRowSerializeContext");
  for (const auto& column : bag->getColumns()) {
    // Assignment by name means that a repeated column keeps its last value.
    received[column->getColumnName()] = Cell{column->getValueType(), column->getValue()};
  }
}

HttpClient::TableStore::RowFactory Record::factory() {
  return [] { return std::make_shared<Record>(); };
}

const Record& asRecord(const std::shared_ptr<ITableRow>& row) {
  if (!row) throw std::logic_error("no row");
  // The cast is unchecked, so the row must come from Record::factory(). The reference lives only
  // as long as the caller's row.
  return *std::static_pointer_cast<Record>(row);
}

}  // namespace testing
}  // namespace vela
