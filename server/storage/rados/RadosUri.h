// The --db form of a RADOS store:
// rados://POOL?conf=PATH&id=NAME&keyring=PATH&namespace=NAME.
// POOL is the pool that holds every object of the store; conf the cluster's
// client configuration file (default: the library's own search); id the
// cephx user without "client." (default "admin"); keyring a file holding its
// key, where conf does not name one; namespace a RADOS namespace of the pool
// (default: none), so that one pool can hold several stores. A key itself is never taken in the URI:
// the URI shows up in process lists and logs, a keyring file does not.
#pragma once

#include <string>
#include <string_view>

namespace vela {
namespace server {
namespace rados {

struct RadosLocation {
  std::string pool;
  std::string conf;     // empty: the library's default search
  std::string id = "admin";
  std::string keyring;  // empty: the one conf names
  std::string radosNamespace;  // empty: the pool's default namespace
};

bool isRadosUri(std::string_view text);

// The parts of a rados:// location, percent-decoded; std::invalid_argument
// saying what is wrong (no pool, an unknown or repeated parameter, a key
// given in the URI) without repeating any parameter's value.
RadosLocation parseRadosUri(std::string_view uri);

}  // namespace rados
}  // namespace server
}  // namespace vela
