#include "auth/AccessPolicy.h"

#include <algorithm>

#include "protocol/Text.h"

namespace vela {
namespace server {
namespace auth {
RequestFacts requestFacts(const Route& route) {
  RequestFacts facts;
  facts.need = route.access();
  if (facts.need != Need::Read && facts.need != Need::Write) return facts;
  // A service path whose names the router refused: any key may hear why.
  if (!route.service || route.service->outcome != RouteResult::Outcome::Matched) {
    facts.need = Need::AnyKey;
    return facts;
  }
  const ServiceRequest& request = route.service->request;
  facts.namespaceName = request.namespaceName;
  facts.queryOwner = request.queryOwner;
  facts.listsNamespaces = request.operation == Operation::ToolNamespaces;
  return facts;
}

RequestFacts requestFacts(std::string_view method, std::string_view target) {
  return requestFacts(routeOf(method, target));
}

std::optional<Refusal> keyInForce(const KeyRecord& key, int64_t now) {
  if (key.revokedAt) return unauthorized("the key is revoked");
  // The second of expiry is already too late: with expiresAt at 100, the key works at 99 and is
  // refused at 100.
  if (key.scope.expiresAt && *key.scope.expiresAt <= now)
    return unauthorized("the key expired at " + utcText(*key.scope.expiresAt));
  return std::nullopt;
}

std::optional<Refusal> scopeAllows(const KeyRecord& key, const RequestFacts& facts) {
  switch (facts.need) {
    case Need::Open:
    case Need::AnyKey:
      return std::nullopt;
    case Need::Admin:
      if (key.isAdmin()) return std::nullopt;
      return forbidden("the path needs an admin key");
    case Need::Traffic:
      // The listing is filtered to the key's owner, not to namespaces: a key
      // of some namespaces would see its owner's exchanges in the others.
      if (key.isAdmin() || key.scope.namespaces.empty()) return std::nullopt;
      return forbidden("the key is limited to some namespaces and may not list its owner's traffic");
    case Need::Read:
    case Need::Write:
      break;
  }
  // Admin keys are turned away before key.owner is dereferenced below, since they have no owner.
  if (key.isAdmin())
    return forbidden("an admin key speaks for no owner: the data needs a key of its owner");
  if (facts.queryOwner && *facts.queryOwner != *key.owner) return forbidden(std::string(kOtherOwner));
  if (facts.need == Need::Write && key.scope.readOnly) return forbidden("the key is read-only");
  const auto& allowed = key.scope.namespaces;
  // An empty list means no limit on namespaces, not that none is allowed.
  if (allowed.empty()) return std::nullopt;
  if (facts.listsNamespaces)
    return forbidden("the key is limited to some namespaces and may not list them all");
  if (std::find(allowed.begin(), allowed.end(), facts.namespaceName) == allowed.end())
    return forbidden("the key is not for namespace " + quoted(facts.namespaceName));
  return std::nullopt;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
