// What a key may do, decided from the request's route alone (its row's
// access column, its names and query owner), without the database and
// before its body is read: the service itself then checks every owner in
// the body against the key's owner (service/Access.cpp) when it reads the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/Refusal.h"
#include "http/Exchange.h"
#include "service/Access.h"
#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace auth {

// The access column of the request's row (protocol/OperationTable.h).
using Need = Access;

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

RequestFacts requestFacts(const Route& route);
// The same for a request line not routed yet (tools and tests).
RequestFacts requestFacts(std::string_view method, std::string_view target);

// Revoked or expired at now (seconds since the epoch): 401.
std::optional<Refusal> keyInForce(const KeyRecord& key, int64_t now);
// The key's kind and scope against the request: 403 when they do not cover it.
std::optional<Refusal> scopeAllows(const KeyRecord& key, const RequestFacts& facts);

using access::kOtherOwner;

}  // namespace auth
}  // namespace server
}  // namespace vela
