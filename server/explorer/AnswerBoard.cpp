#include "explorer/AnswerBoard.h"

#include <cpprest/json.h>

#include "explorer/TrafficLog.h"

namespace vela {
namespace server {

void AnswerBoard::put(uint64_t exchangeId, ServiceAnswerFacts facts) {
  const std::lock_guard<std::mutex> lock(mutex_);
  answers_[exchangeId] = std::move(facts);
}

std::optional<ServiceAnswerFacts> AnswerBoard::take(uint64_t exchangeId) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = answers_.find(exchangeId);
  if (found == answers_.end()) return std::nullopt;
  ServiceAnswerFacts facts = std::move(found->second);
  answers_.erase(found);
  return facts;
}

ServiceAnswerFacts answerFacts(unsigned status, std::string_view body) {
  ServiceAnswerFacts facts;
  facts.status = status;
  facts.body = cutAtCharacter(body, TrafficLog::kBodyBytes);
  facts.bodyBytes = body.size();
  // Every envelope starts with its code; only a refusal, which is small,
  // is parsed whole for its message, so a large scan answer costs nothing.
  constexpr std::string_view prefix = R"({"code":)";
  if (body.substr(0, prefix.size()) != prefix) return facts;
  int64_t code = 0;
  std::size_t at = prefix.size();
  while (at < body.size() && at < prefix.size() + 9 && body[at] >= '0' && body[at] <= '9') {
    code = code * 10 + (body[at++] - '0');
  }
  if (at == prefix.size()) return facts;
  facts.code = code;
  if (code == 10000 || body.size() > 64 * 1024) return facts;
  try {
    const web::json::value parsed = web::json::value::parse(std::string(body));
    if (parsed.has_string_field("message")) facts.message = parsed.at("message").as_string();
  } catch (const std::exception&) {
    // Not JSON after all: the code is what there is.
  }
  return facts;
}

}  // namespace server
}  // namespace vela
