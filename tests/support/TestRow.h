// A caller's row class for the tests: four optional typed fields, each sent
// as a column only when set, and counters of the library's calls into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vela/TableRow.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {

// Final, so that it is always destroyed as itself: its bases have no virtual
// destructor.
class TestRow final : public TableRow {
 public:
  TestRow() = default;
  TestRow(std::u16string partitionKey, std::u16string rowKey, std::u16string eTag = u"");

  // Adds, in this order and only when set: "name" String, "age" Long,
  // "score" Double, "active" Bool.
  void serialize(ITableRowSerializeContext* context) override;
  // Sets each field whose column the bag holds; the others stay as they are.
  // With readNameAsLong, the "name" column is read through ValueAsLong, which
  // throws for a name that is no number.
  void deserialize(ITableRowSerializeContext* context) override;

  std::optional<std::u16string> name;
  std::optional<int64_t> age;
  std::optional<double> score;
  std::optional<bool> active;

  bool readNameAsLong = false;
  // serialize throws std::runtime_error("serialize refused") before adding
  // anything.
  bool throwInSerialize = false;
  int serializeCalls = 0;
  int deserializeCalls = 0;
};

// A row factory that counts its calls and keeps a weak pointer to each row it
// made, so a test can see which rows were released.
class RowFactoryProbe {
 public:
  // The factory; it refers to this probe, which must outlive it.
  HttpClient::TableStore::RowFactory factory();

  int calls() const { return static_cast<int>(made_.size()); }
  const std::vector<std::weak_ptr<TestRow>>& made() const { return made_; }

  // Rows made from now on read "name" through ValueAsLong.
  bool readNameAsLong = false;
  // Makes the factory return an empty pointer instead of a row.
  bool returnEmpty = false;

 private:
  std::vector<std::weak_ptr<TestRow>> made_;
};

}  // namespace testing
}  // namespace vela
