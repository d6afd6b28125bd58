/*
 * Writes a table of numbered partitions straight into a store. fillPartitions makes the namespace
 * and table in a first transaction, then gathers keys in two parallel lists and commits them unit
 * by unit. Storage reports the end of a write through a callback, and writeAndWait turns that into
 * a blocking call, so units follow one another.
 */
#include "PartitionFill.h"

#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "storage/Database.h"

namespace vela {
namespace testing {
namespace {

using server::BatchRow;
using server::Storage;
using server::WriteTransaction;

// Rows of one unit: large enough that a million take a few hundred commits.
constexpr int kRowsPerUnit = 5000;

// The callback refers to the local promise, which is sound because get holds this function until
// the callback has run. get also rethrows the write's error to the caller.
void writeAndWait(Storage& storage, Storage::WriteWork work) {
  std::promise<void> done;
  storage.submit(std::move(work), [&](std::exception_ptr error) {
    error ? done.set_exception(error) : done.set_value();
  });
  done.get_future().get();
}

std::string numbered(char letter, int i) {
  char name[16];
  // Zero padding makes byte order follow number order, p0000009 before p0000010, as long as seven
  // digits are enough.
  std::snprintf(name, sizeof name, "%c%07d", letter, i);
  return name;
}

}  // namespace

std::string partitionName(int i) { return numbered('p', i); }

void fillPartitions(const std::string& location, const PartitionFill& fill) {
  const std::unique_ptr<Storage> store = server::openStorage(location, 1);
  writeAndWait(*store, [&](WriteTransaction& w) {
    // A namespace that already exists keeps the owner it has.
    if (!w.namespaceOwner(fill.namespaceName)) w.insertNamespace(fill.namespaceName, fill.owner);
    if (!w.tableId(fill.namespaceName, fill.tableName)) {
      w.insertTable(fill.namespaceName, fill.tableName);
    }
  });
  const std::string none, fields = R"({"n":1})";
  // The keys of a unit, kept while the unit's BatchRows refer to them.
  std::vector<std::string> partitions, rowKeys;
  const auto flush = [&] {
    // The last flush may find nothing: 10000 rows go out as two full units, while 12000 leave 2000
    // for it.
    if (partitions.empty()) return;
    writeAndWait(*store, [&](WriteTransaction& w) {
      std::vector<BatchRow> rows;
      rows.reserve(partitions.size());
      for (std::size_t i = 0; i < partitions.size(); ++i) {
        rows.push_back({partitions[i], rowKeys[i], none, true, fields});
      }
      w.insertBatch(*w.tableId(fill.namespaceName, fill.tableName), rows, std::nullopt);
    });
    partitions.clear();
    rowKeys.clear();
  };
  for (int i = 0; i < fill.partitions; ++i) {
    // A count of 0 writes no row for the partition.
    const int rows = fill.rowsOf ? fill.rowsOf(i) : 1;
    for (int row = 0; row < rows; ++row) {
      partitions.push_back(partitionName(i));
      rowKeys.push_back(numbered('r', row));
      // A unit may end in the middle of a partition.
      if (static_cast<int>(partitions.size()) == kRowsPerUnit) flush();
    }
  }
  flush();
}

}  // namespace testing
}  // namespace vela
