// The scripted faults waiting for their requests. Thread-safe: I/O threads
// take from it while the admin endpoint adds and clears.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults/FaultRule.h"

namespace vela {
namespace server {

class FaultPlan {
 public:
  // At most this many rules wait at once, so a runaway script cannot grow
  // the server without bound.
  static constexpr std::size_t kMaxRules = 1000;
  // The texts of all waiting rules together (bodies, content types, methods,
  // path prefixes), so that the plan and its listing stay small: escaped as
  // JSON, the listing is at most six times this.
  static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

  // Adds the rule behind the others and returns its id. Throws ServiceError
  // (too large) when the plan holds kMaxRules rules or the rule's texts do
  // not fit in what kMaxBytes leaves.
  uint64_t add(FaultRule rule);
  // The first rule, in order of addition, that catches the request; it
  // counts one request down and goes when none is left.
  std::optional<FaultRule> take(std::string_view method, std::string_view path);
  // The waiting rules as a JSON array.
  std::string listJson() const;
  void clear();
  // Drops the rule of that id; false when no such rule waits.
  bool remove(uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::size_t bytes_ = 0;  // of the waiting rules' texts
  uint64_t lastId_ = 0;
};

}  // namespace server
}  // namespace vela
