/*
 * Asks the built-in backends in turn whether they claim a location, so the first claim wins, and
 * cuts out the URI scheme that the error names when none does.
 */
#include "storage/StorageBackend.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace vela {
namespace server {

const StorageBackend& backendFor(const std::string& location) {
  for (const StorageBackend* backend : builtInBackends()) {
    if (backend->claims(location)) return *backend;
  }
  // Only the scheme: the rest of a URI may hold a password.
  throw std::runtime_error("this build has no storage backend for " +
                           std::string(uriScheme(location)) + ":// locations");
}

std::string_view uriScheme(std::string_view location) {
  const std::size_t end = location.find("://");
  // A plain path has no "://", and "://db" has nothing before it; both give an empty scheme.
  if (end == std::string_view::npos || end == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(location[0]))) return {};
  for (std::size_t i = 1; i < end; ++i) {
    // The cast matters: isalnum is undefined for a negative char.
    const unsigned char c = static_cast<unsigned char>(location[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  // A view into the caller's text, valid only as long as that text.
  return location.substr(0, end);
}

}  // namespace server
}  // namespace vela
