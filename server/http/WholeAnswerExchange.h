// The plain exchange: the handler's response, written whole.
#pragma once

#include "http/Exchange.h"
#include "http/RequestHandler.h"

namespace vela {
namespace server {

class WholeAnswerExchange : public Exchange {
 public:
  explicit WholeAnswerExchange(RequestHandler& handler) : handler_(handler) {}

  void serve(HttpStream& stream, HttpRequest request, Done done) override;

 private:
  RequestHandler& handler_;
};

}  // namespace server
}  // namespace vela
