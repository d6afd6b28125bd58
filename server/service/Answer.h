// What the service answers to one request: an HTTP status and the envelope.
#pragma once

#include <string>

namespace vela {
namespace server {

struct Answer {
  unsigned status = 200;
  std::string body;   // the answer envelope
  std::string allow;  // for status 405: the methods the path takes
};

}  // namespace server
}  // namespace vela
