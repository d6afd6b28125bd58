// Watches the library's calls into the caller's code during a read: the row
// factory and each row's deserialize must run on the calling thread and only
// while the operation is running, and a failed read must release every row it
// made. Shared by pointer with the factory and the rows it makes, so a call
// that came late would still find it alive and be counted.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "TestRow.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {

class CallbackWatch : public std::enable_shared_from_this<CallbackWatch> {
 public:
  // Marks the span of one operation on the calling thread.
  void callStarts();
  void callReturned();

  // A factory whose rows report to this watch.
  HttpClient::TableStore::RowFactory factory();

  // Called by the factory and by WatchedRow::deserialize.
  void noteCallback();
  void noteRowReleased() { ++released_; }

  int rowsMade() const { return made_.load(); }
  int rowsReleased() const { return released_.load(); }
  // Callbacks that ran outside an operation or on another thread.
  int strayCallbacks() const { return stray_.load(); }

 private:
  std::atomic<bool> inCall_{false};
  std::atomic<std::thread::id> caller_{};
  std::atomic<int> made_{0};
  std::atomic<int> released_{0};
  std::atomic<int> stray_{0};
};

// A row that reports its deserialize and its release to the watch, and reads
// its fields as the tests' row class does (ValueAsLong for "age",
// ValueAsDouble for "score", ValueAsBool for "active").
class WatchedRow final : public TableRow {
 public:
  explicit WatchedRow(std::shared_ptr<CallbackWatch> watch) : watch_(std::move(watch)) {}
  // Final and made by make_shared, so always destroyed as itself although
  // its bases have no virtual destructor.
  ~WatchedRow() { watch_->noteRowReleased(); }

  void serialize(ITableRowSerializeContext* context) override { fields_.serialize(context); }
  void deserialize(ITableRowSerializeContext* context) override;

 private:
  std::shared_ptr<CallbackWatch> watch_;
  TestRow fields_;
};

}  // namespace testing
}  // namespace vela
