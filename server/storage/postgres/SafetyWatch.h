// What the database server says of the safety of what it acknowledges,
// read every two seconds on a connection of its own (the instances' URI,
// so the same primary): whether a commit waits for a synchronous standby
// (pg_auto_failover empties synchronous_standby_names while the standby is
// away: the primary then acknowledges alone), how many standbys it counts
// as synchronous, and whether archiving WAL fails (pg_stat_archiver). Into
// StoreCounters for the metrics and the health answer; each change is
// written to standard error once.
#pragma once

#include <memory>
#include <string>

#include "storage/PeriodicThread.h"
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
  void turn();
  void readOnce(Connection& database);

  std::string uri_;
  std::string applicationName_;
  StoreCounters& counters_;
  std::unique_ptr<Connection> database_;  // the thread's own
  PeriodicThread thread_;                 // last: stops first
};

}  // namespace pg
}  // namespace server
}  // namespace vela
