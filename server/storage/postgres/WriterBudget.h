// How many of an instance's writer threads write at once. PostgreSQL on one
// machine commits fastest with a handful of connections inserting at once
// (about 8 here) and slower with many more (WAL insertion and relation
// extension locks), so by default the instances on one database share one
// budget of kSharedBudget writing connections: each takes an even share of
// it (at least one), counting the instances connected to the database when
// it starts and again every kRecount. With a fixed count (--pg-writers N)
// an instance uses N whatever the others do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vela {
namespace server {
namespace pg {

class WriterBudget {
 public:
  static constexpr std::size_t kSharedBudget = 8;
  static constexpr std::chrono::seconds kRecount{5};

  // fixedWriters: 0 for the shared budget.
  explicit WriterBudget(std::size_t fixedWriters);

  // The writer threads to start: every one may be let in.
  std::size_t threads() const { return fixed_ ? fixed_ : kSharedBudget; }
  // Waits until fewer than the share are writing; false once stopped.
  bool enter();
  void leave();
  void stop();

  // True at most once per kRecount (never with a fixed count): the caller
  // then counts the instances and tells instancesNow.
  bool recountDue();
  void instancesNow(std::size_t instances);
  std::size_t share() const;

 private:
  const std::size_t fixed_;
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t share_;
  std::size_t writing_ = 0;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point nextCount_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
