/*
 * Sorts a request into the kind of access it needs, then compares that with a key's record.
 * requestFacts() works from method and target, and its result goes to scopeAllows() together with
 * the key; keyInForce() judges revocation and expiry on its own. An empty optional means no
 * objection, while a Refusal carries the reason. Nothing is kept between calls, and the current
 * time is passed in.
 */
#include "auth/AccessPolicy.h"

#include <algorithm>

#include "protocol/Text.h"
#include "service/Router.h"

namespace vela {
namespace server {
namespace auth {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Need needOf(Operation operation) {
  switch (operation) {
    case Operation::CreateNamespace:
    case Operation::DeleteNamespace:
    case Operation::CreateTable:
    case Operation::DeleteTable:
    case Operation::AddRows:
    case Operation::UpdateRows:
    case Operation::DeleteRows:
      return Need::Write;
    case Operation::ExistNamespace:
    case Operation::ListTables:
    case Operation::ExistTable:
    case Operation::GetRows:
    case Operation::ScanRows:
    case Operation::ToolNamespaces:
    case Operation::ToolPartitions:
    case Operation::ToolCount:
    case Operation::ToolScan:
      return Need::Read;
  }
  // A value that matches no case counts as a write, the need that a read-only key cannot meet.
  return Need::Write;
}

}  // namespace

RequestFacts requestFacts(std::string_view method, std::string_view target) {
  // Without a '?', find() gives npos and substr() keeps the whole target. "/explorer?x=1" is
  // compared as "/explorer".
  const std::string_view path = target.substr(0, target.find('?'));
  RequestFacts facts;
  if (path == "/__admin/health" || path == "/__explorer/info" || path == "/explorer" ||
      startsWith(path, "/explorer/")) {
    facts.need = Need::Open;
    return facts;
  }
  // facts still has its default need, AnyKey, so an owner's key may ask here as well as an
  // admin's.
  if (path == "/__auth/key") return facts;
  if (path == "/__explorer/traffic" && method == "GET") {
    facts.need = Need::Traffic;
    return facts;
  }
  // Has to come after the open paths and the traffic listing, which share these prefixes: tested
  // earlier, it would demand an admin key for the health check. Other methods than GET on
  // /__explorer/traffic end up here.
  if (startsWith(path, "/__admin/") || startsWith(path, "/__explorer/")) {
    facts.need = Need::Admin;
    return facts;
  }
  try {
    const RouteResult routed = route(method, target);
    if (routed.outcome != RouteResult::Outcome::Matched) return facts;
    facts.need = needOf(routed.request.operation);
    facts.namespaceName = routed.request.namespaceName;
    facts.queryOwner = routed.request.queryOwner;
    facts.listsNamespaces = routed.request.operation == Operation::ToolNamespaces;
  } catch (const std::exception&) {
    // A target the service refuses as a bad request: any key may hear why.
  }
  return facts;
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
