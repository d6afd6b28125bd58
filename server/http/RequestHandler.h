// Turns one complete HTTP request into its response, asynchronously: the
// answer may be worked out on another thread (the database's writer) and
// arrive there.
#pragma once

#include <functional>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

class RequestHandler {
 public:
  // Runs exactly once, on whichever thread produced the response.
  using Respond = std::function<void(HttpResponse)>;

  virtual ~RequestHandler() = default;
  // Called on I/O threads, several at once; never throws. The handler owns
  // the request until respond has run.
  virtual void handle(HttpRequest request, Respond respond) = 0;
};

}  // namespace server
}  // namespace vela
