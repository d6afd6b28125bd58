// A row that records every call the codec makes on it, for tests of the row
// writer and the row reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Text.h"
#include "vela/TableRow.h"

namespace vela {
namespace testing {

// "name/type/value", e.g. "age/1/30": one column as a test compares it.
inline std::string columnText(const ITableColumn& column) {
  return text::toUtf8(column.getColumnName()) + "/" +
         std::to_string(static_cast<int32_t>(column.getValueType())) + "/" +
         text::toUtf8(column.getValue());
}

inline std::vector<std::string> columnTexts(
    const std::vector<std::shared_ptr<ITableColumn>>& columns) {
  std::vector<std::string> texts;
  for (const auto& column : columns) texts.push_back(columnText(*column));
  return texts;
}

class RecordingRow : public TableRow {
 public:
  // Every call in order: "getETag", "setRowKey(r)", "serialize", "deserialize".
  mutable std::vector<std::string> calls;
  // What serialize() adds to the bag, in order; an empty pointer is passed on.
  std::vector<std::shared_ptr<ITableColumn>> columnsToAdd;
  // The bag's columns when deserialize() ran; they outlive the bag.
  std::vector<std::shared_ptr<ITableColumn>> deserializedColumns;

  std::u16string getPartitionKey() const override {
    calls.push_back("getPartitionKey");
    return TableRow::getPartitionKey();
  }
  std::u16string getRowKey() const override {
    calls.push_back("getRowKey");
    return TableRow::getRowKey();
  }
  std::u16string getETag() const override {
    calls.push_back("getETag");
    return TableRow::getETag();
  }
  int32_t getCreationTime() const override {
    calls.push_back("getCreationTime");
    return TableRow::getCreationTime();
  }
  int32_t getLastModifiedTime() const override {
    calls.push_back("getLastModifiedTime");
    return TableRow::getLastModifiedTime();
  }
  void setPartitionKey(const std::u16string& partitionKey) override {
    calls.push_back("setPartitionKey(" + text::toUtf8(partitionKey) + ")");
    TableRow::setPartitionKey(partitionKey);
  }
  void setRowKey(const std::u16string& rowKey) override {
    calls.push_back("setRowKey(" + text::toUtf8(rowKey) + ")");
    TableRow::setRowKey(rowKey);
  }
  void setETag(const std::u16string& eTag) override {
    calls.push_back("setETag(" + text::toUtf8(eTag) + ")");
    TableRow::setETag(eTag);
  }

  void serialize(ITableRowSerializeContext* context) override {
    calls.push_back("serialize");
    for (const auto& column : columnsToAdd) context->addColumn(column);
  }

  void deserialize(ITableRowSerializeContext* context) override {
    calls.push_back("deserialize");
    auto* bag = dynamic_cast<TableRowSerializeContext*>(context);
    if (bag != nullptr) deserializedColumns = bag->getColumns();
  }

  // Sets the keys without recording the calls.
  void presetKeys(const std::u16string& partitionKey, const std::u16string& rowKey,
                  const std::u16string& eTag) {
    TableRow::setPartitionKey(partitionKey);
    TableRow::setRowKey(rowKey);
    TableRow::setETag(eTag);
  }
};

}  // namespace testing
}  // namespace vela
