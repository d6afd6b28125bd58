// What a key may do, decided from the request's method and target alone,
// without the database: the service itself then checks every owner in the
// body against the key's owner (service/Access.cpp) when it reads the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/Refusal.h"
#include "service/Access.h"
#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace auth {

enum class Need {
  Open,    // the health check, the explorer's page and its info: no key asked for
  AnyKey,  // any key in force (who am I, unknown paths)
  Admin,   // keys, faults, stats, clearing the traffic view
  Traffic, // the traffic listing: an admin key sees everyone's, an owner key its owner's
  Read,    // an operation that changes nothing
  Write,   // an operation that changes data
};

struct RequestFacts {
  Need need = Need::AnyKey;
  // For the operations: the namespace of the path (empty when the path
  // names none), and the query's owner.
  std::string namespaceName;
  std::optional<std::string> queryOwner;
  // The list of every namespace of the owner, which a key limited to some
  // namespaces may not see.
  bool listsNamespaces = false;
};

RequestFacts requestFacts(std::string_view method, std::string_view target);

// Revoked or expired at now (seconds since the epoch): 401.
std::optional<Refusal> keyInForce(const KeyRecord& key, int64_t now);
// The key's kind and scope against the request: 403 when they do not cover it.
std::optional<Refusal> scopeAllows(const KeyRecord& key, const RequestFacts& facts);

using access::kOtherOwner;

}  // namespace auth
}  // namespace server
}  // namespace vela
