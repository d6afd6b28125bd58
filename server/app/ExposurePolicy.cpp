/*
 * Sorts a listen setup into three outcomes: nothing to say, a warning text, or an exception that
 * refuses the start.
 */
#include "app/ExposurePolicy.h"

#include <stdexcept>

namespace vela {
namespace server {

std::string checkExposure(const Exposure& exposure) {
  if (exposure.loopback || (exposure.authRequired && exposure.tls)) return {};
  std::string risk;
  // Auth without TLS gives only the second clause, TLS without auth only the first; with neither,
  // both are joined by ", and ".
  if (!exposure.authRequired) risk = "anyone who reaches it reads and writes every owner's data";
  if (!exposure.tls) {
    if (!risk.empty()) risk += ", and ";
    risk += "keys and data cross the network in clear";
  }
  if (!exposure.insecureOpen) {
    throw std::invalid_argument("--listen " + exposure.host +
                                " is not a loopback address: " + risk +
                                "; start it with --auth required and --tls-cert/--tls-key, or "
                                "add --insecure-open to mean it");
  }
  return "velatable-server: --insecure-open on " + exposure.host + ": " + risk;
}

}  // namespace server
}  // namespace vela
