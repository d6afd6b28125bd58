// What the database server says of the safety of what it acknowledges,
// read every two seconds on a connection of its own (the instances' URI,
// so the same primary): whether a commit waits for a synchronous standby
// (pg_auto_failover empties synchronous_standby_names while the standby is
// away: the primary then acknowledges alone), how many standbys it counts
// as synchronous, and whether archiving WAL fails (pg_stat_archiver). Into
// StoreCounters for the metrics and the health answer; each change is
// written to standard error once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "storage/StoreCounters.h"

namespace vela {
namespace server {
namespace pg {

class Connection;

class SafetyWatch {
 public:
  SafetyWatch(std::string uri, std::string applicationName, StoreCounters& counters);
  ~SafetyWatch();
  SafetyWatch(const SafetyWatch&) = delete;
  SafetyWatch& operator=(const SafetyWatch&) = delete;

 private:
  void loop();
  void readOnce(Connection& database);

  std::string uri_;
  std::string applicationName_;
  StoreCounters& counters_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
