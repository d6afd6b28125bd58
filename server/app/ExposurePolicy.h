// Whether the service may start where it listens: on loopback as it likes;
// on any other address only with keys and TLS (--auth required with
// --tls-cert), or when the operator says --insecure-open, which it then
// warns about on every start.
#pragma once

#include <string>

namespace vela {
namespace server {

struct Exposure {
  std::string host;  // the listen address's host
  bool loopback = false;
  bool authRequired = false;
  bool tls = false;
  bool insecureOpen = false;
};

// Throws std::invalid_argument saying what is missing when the start is
// refused; otherwise the warning for standard error, empty for none.
std::string checkExposure(const Exposure& exposure);

}  // namespace server
}  // namespace vela
