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

  // Adds the rule behind the others and returns its id; nullopt when the
  // plan is full.
  std::optional<uint64_t> add(FaultRule rule);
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
  uint64_t lastId_ = 0;
};

}  // namespace server
}  // namespace vela
