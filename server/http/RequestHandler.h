// Turns one complete HTTP request into its response.
#pragma once

#include "http/HttpTypes.h"

namespace vela {
namespace server {

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Called on I/O threads, several at once; never throws.
  virtual HttpResponse handle(const HttpRequest& request) = 0;
};

}  // namespace server
}  // namespace vela
