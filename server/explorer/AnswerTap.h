// Wraps the service's request handler and tells the explorer what the
// service answered each recorded exchange.
#pragma once

#include "explorer/AnswerBoard.h"
#include "http/RequestHandler.h"

namespace vela {
namespace server {

// The request header that carries the explorer's exchange id from the
// exchange to the handler; a client's own header of this name is dropped.
inline constexpr const char* kExchangeIdHeader = "X-Velatable-Exchange-Id";

class AnswerTap : public RequestHandler {
 public:
  AnswerTap(RequestHandler& service, AnswerBoard& board) : service_(service), board_(board) {}

  void handle(HttpRequest request, Respond respond) override;

 private:
  RequestHandler& service_;
  AnswerBoard& board_;
};

}  // namespace server
}  // namespace vela
