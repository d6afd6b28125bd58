// What the service answers to one request: an HTTP status and the envelope.
#pragma once

#include <string>

namespace vela {
namespace server {

struct Answer {
  unsigned status = 200;
  std::string body;   // the answer envelope
  std::string allow;  // for status 405: the methods the path takes
  // For status 503: the seconds after which to ask again (Retry-After); 0: none.
  unsigned retryAfter = 0;
};

}  // namespace server
}  // namespace vela
