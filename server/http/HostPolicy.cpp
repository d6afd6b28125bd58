/*
 * Decides whether a request's Host and Origin headers fit the address being served. hostAllowed
 * reduces the Host header to a lowercase name without port or brackets, then compares it with the
 * listen host, the loopback names and the configured names, all in lowercase. sameOrigin starts
 * from that check, then compares the whole origin, scheme and port included. An empty name stands
 * for a malformed header and is refused.
 */
#include "http/HostPolicy.h"

#include <boost/asio/ip/address.hpp>
#include <cctype>

namespace vela {
namespace server {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name part of a Host header: "[::1]:80" → "::1", "a:80" → "a". Empty
// for a malformed header (a bracket left open, a port that is not digits).
std::string hostName(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    name = host.substr(1, close - 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {};
      port = rest.substr(1);
    }
  } else {
    // Splitting at the last colon turns an unbracketed "::1" into name ":" and port "1"; the colon
    // left in the name then refuses it.
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
    if (name.find(':') != std::string_view::npos) return {};
  }
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  return lowered(name);
}

bool isIpLiteral(const std::string& name) {
  boost::system::error_code error;
  boost::asio::ip::make_address(name, error);
  return !error;
}

bool isWildcard(const std::string& name) {
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(name, error);
  return !error && address.is_unspecified();
}

}  // namespace

bool isStateChanging(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// host must be bare: neither port nor brackets are stripped here, so "localhost:80" gives false.
bool isLoopbackHost(std::string_view host) {
  const std::string name = lowered(host);
  if (name == "localhost") return true;
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(name, error);
  return !error && address.is_loopback();
}

HostPolicy::HostPolicy(ListenAddress listen, std::vector<std::string> names, bool tls)
    : listen_(std::move(listen)), tls_(tls) {
  for (const std::string& name : names) names_.push_back(lowered(name));
}

bool HostPolicy::hostAllowed(std::string_view host) const {
  const std::string name = hostName(host);
  if (name.empty()) return false;
  if (name == lowered(listen_.host) || name == "localhost" || name == "127.0.0.1" ||
      name == "::1") {
    return true;
  }
  for (const std::string& allowed : names_) {
    if (name == allowed) return true;
  }
  return isWildcard(listen_.host) && isIpLiteral(name);
}

bool HostPolicy::sameOrigin(std::string_view origin, std::string_view host) const {
  if (!hostAllowed(host)) return false;
  const std::string expected = (tls_ ? "https://" : "http://") + lowered(host);
  const std::string given = lowered(origin);
  // A browser leaves the default port out of the origin, a client may not
  // leave it out of the Host.
  const std::string_view defaultPort = tls_ ? ":443" : ":80";
  const bool hostHasDefaultPort = expected.size() > defaultPort.size() &&
      expected.compare(expected.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0;
  return given == expected ||
         (hostHasDefaultPort && given == expected.substr(0, expected.size() - defaultPort.size()));
}

}  // namespace server
}  // namespace vela
