// Which Host and Origin headers the service takes. A page of another site
// open in a browser can send requests to a local service: it can make its
// own name resolve to 127.0.0.1 (DNS rebinding) to read the answers, and it
// can send simple POSTs that need no CORS permission. The first is stopped
// by the Host check, the second by the Origin check (BrowserGuard). The
// library, the CLI and curl send the address they were given as the Host
// and no Origin, and stay unaffected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/ListenAddress.h"

namespace vela {
namespace server {

class HostPolicy {
 public:
  // names: the further host names clients use (behind a proxy, under a DNS
  // name), compared without case; --allow-host. tls: the service speaks
  // HTTPS, so its pages' origins are https://.
  explicit HostPolicy(ListenAddress listen, std::vector<std::string> names = {}, bool tls = false);

  // Host header ("localhost:8765", "[::1]:8765") names the listen address,
  // the loopback names or one of names, or is an IP literal when the service
  // listens on every address (rebinding needs a name, never an address).
  bool hostAllowed(std::string_view host) const;
  // origin ("http://localhost:8765") is the origin of a page this service
  // served: its host is allowed and it is the Host the request was sent to.
  bool sameOrigin(std::string_view origin, std::string_view host) const;

 private:
  ListenAddress listen_;
  std::vector<std::string> names_;  // lowered
  bool tls_;
};

// True for a method that changes state (anything but GET, HEAD, OPTIONS).
bool isStateChanging(std::string_view method);

// True when host is a loopback name or address: localhost, 127.x.x.x, ::1.
bool isLoopbackHost(std::string_view host);

}  // namespace server
}  // namespace vela
