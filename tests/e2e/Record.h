// The end-to-end tests' row class: it sends whatever columns a test gives
// it, unchanged, and keeps every column an answer brings back, so a test can
// look at the exact names, types and texts on both sides.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vela/TableColumn.h"
#include "vela/TableRow.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {

namespace store = HttpClient::TableStore;

struct Cell {
  TableValueType type;
  std::u16string text;

  bool operator==(const Cell& other) const { return type == other.type && text == other.text; }
};

class Record : public TableRow {
 public:
  Record() = default;
  Record(const std::u16string& partitionKey, const std::u16string& rowKey,
         const std::u16string& eTag = u"");

  // Adds a column to send.
  Record& with(const std::u16string& name, TableValueType type, const std::u16string& text);

  void serialize(ITableRowSerializeContext* context) override;
  void deserialize(ITableRowSerializeContext* context) override;

  // What the answer carried, by name.
  std::map<std::u16string, Cell> received;

  static HttpClient::TableStore::RowFactory factory();

 private:
  std::vector<std::shared_ptr<ITableColumn>> toSend_;
};

// The received record behind a row that a read returned.
const Record& asRecord(const std::shared_ptr<ITableRow>& row);

}  // namespace testing
}  // namespace vela
