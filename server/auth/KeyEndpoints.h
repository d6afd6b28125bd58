// The keys over HTTP, for tools with an admin key (authentication on only):
//
//   GET    /__admin/keys        {"keys":[key…]}, never a secret
//   POST   /__admin/keys        makes a key: {"owner":"app1"} or {"admin":true},
//                               optionally "readOnly", "namespaces" and
//                               "expiresInSeconds"; answers the key once,
//                               {"key":"vk_…",…description}
//   DELETE /__admin/keys/{id}   revokes it
//   GET    /__auth/key          the presented key's own description
//
// The description is auth/KeyJson.h's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "http/Exchange.h"
#include "service/Answer.h"
#include "storage/keys/KeyRecord.h"
#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

class KeyEndpoints {
 public:
  // created: told the id of each key made here, so that the instance's
  // cache stops taking it for unknown.
  using Created = std::function<void(const std::string& id)>;
  explicit KeyEndpoints(KeyStore& store, Created created = {})
      : store_(store), created_(std::move(created)) {}

  static bool isKeyPath(const Route& route) { return route.part == Part::Keys; }

  // route: a key path's (isKeyPath); caller: the key the request presented,
  // already allowed the path by the policy. Never throws.
  Answer answer(const Route& route, std::string_view body, const KeyRecord& caller);

 private:
  Answer create(std::string_view body);

  KeyStore& store_;
  Created created_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
