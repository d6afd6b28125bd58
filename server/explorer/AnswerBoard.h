// Hands the service's answer from the handler, which sees the response, to
// the exchange that recorded the request, which sees when it was sent. The
// two meet by the exchange id that the explorer stamps on the request.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vela {
namespace server {

struct ServiceAnswerFacts {
  unsigned status = 0;
  std::optional<int64_t> code;
  std::string message;
  std::string body;  // cut at TrafficLog::kBodyBytes
  std::size_t bodyBytes = 0;
};

class AnswerBoard {
 public:
  void put(uint64_t exchangeId, ServiceAnswerFacts facts);
  // The answer put for the exchange, removed; nullopt when the service gave
  // none (a fault made one up, or the admin endpoints answered).
  std::optional<ServiceAnswerFacts> take(uint64_t exchangeId);

 private:
  std::mutex mutex_;
  std::unordered_map<uint64_t, ServiceAnswerFacts> answers_;
};

// The facts of a JSON answer: its envelope's code and message, its body cut.
ServiceAnswerFacts answerFacts(unsigned status, std::string_view body);

}  // namespace server
}  // namespace vela
