#include "explorer/AnswerTap.h"

#include <charconv>

namespace vela {
namespace server {

HttpResponse AnswerTap::handle(const HttpRequest& request) {
  HttpResponse response = service_.handle(request);
  const auto stamp = request.find(kExchangeIdHeader);
  if (stamp == request.end()) return response;
  const std::string_view text = toStd(stamp->value());
  uint64_t id = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc()) return response;
  board_.put(id, answerFacts(response.result_int(), response.body()));
  return response;
}

}  // namespace server
}  // namespace vela
