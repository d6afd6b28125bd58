// The "HOST:PORT" of --listen.
#pragma once

#include <cstdint>
#include <string>

namespace vela {
namespace server {

struct ListenAddress {
  std::string host;  // as given, without the brackets of an IPv6 address
  uint16_t port = 0;
};

// "127.0.0.1:8765", "localhost:0", "[::1]:8765". Throws
// std::invalid_argument for anything else.
ListenAddress parseListenAddress(const std::string& text);

}  // namespace server
}  // namespace vela
