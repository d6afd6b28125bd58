/*
 * Splits a listen address at its last colon into host and port, and throws with the offending text
 * when either half is missing or the port is not a plain number up to 65535.
 */
#include "http/ListenAddress.h"

#include <charconv>
#include <stdexcept>

namespace vela {
namespace server {

ListenAddress parseListenAddress(const std::string& text) {
  // The last colon, since an IPv6 host has its own: "[::1]:8765" splits into "[::1]" and "8765",
  // and the brackets come off below.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    throw std::invalid_argument("expected HOST:PORT, got \"" + text + "\"");
  ListenAddress address;
  address.host = text.substr(0, colon);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host.empty()) throw std::invalid_argument("no host in \"" + text + "\"");
  const std::string port = text.substr(colon + 1);
  unsigned value = 0;
  const auto result = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit without an error, so "80x" is caught only by the end
  // pointer; the range check must precede the cast, which would turn 65536 into 0.
  if (port.empty() || result.ec != std::errc() || result.ptr != port.data() + port.size() ||
      value > 65535) {
    throw std::invalid_argument("no port number in \"" + text + "\"");
  }
  address.port = static_cast<uint16_t>(value);
  return address;
}

}  // namespace server
}  // namespace vela
