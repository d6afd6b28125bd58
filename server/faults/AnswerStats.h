// Counts of the service's answers, for tests that must tell one refusal from
// another (say, "entity tag mismatch" from "internal error") while going
// through a client that only says true or false. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace vela {
namespace server {

class AnswerStats {
 public:
  // One answer of the service: the request's method, the HTTP status and
  // the envelope's body, whose "code" is counted.
  void recordAnswer(std::string_view method, unsigned status, std::string_view body);
  void recordFault();

  // {"requests":N,"faultsApplied":M,"answers":[{"method":…,"status":…,"code":…,"count":…},…]}
  std::string json() const;
  void reset();

 private:
  using Key = std::tuple<std::string, unsigned, int>;  // method, status, code

  mutable std::mutex mutex_;
  std::map<Key, uint64_t> answers_;
  uint64_t requests_ = 0;
  uint64_t faults_ = 0;
};

}  // namespace server
}  // namespace vela
