/*
 * Passes each request on to the service and, when it carries a readable exchange id, notes the
 * answer on the board.
 */
#include "explorer/AnswerTap.h"

#include <charconv>
#include <optional>

namespace vela {
namespace server {

void AnswerTap::handle(HttpRequest request, Respond respond) {
  // The stamp is read before the request moves on to the service.
  std::optional<uint64_t> id;
  if (const auto stamp = request.find(kExchangeIdHeader); stamp != request.end()) {
    const std::string_view text = toStd(stamp->value());
    uint64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) id = value;
  }
  if (!id) return service_.handle(std::move(request), std::move(respond));
  // The callback can outlast this call, so it holds id and respond itself; the tap must outlive
  // it.
  service_.handle(std::move(request),
                  [this, id = *id, respond = std::move(respond)](HttpResponse response) {
                    // Put first, since respond takes the response away and the exchange may then
                    // look for its answer.
                    board_.put(id, answerFacts(response.result_int(), response.body()));
                    respond(std::move(response));
                  });
}

}  // namespace server
}  // namespace vela
