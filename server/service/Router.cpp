#include "service/Router.h"

#include "protocol/QueryParameters.h"
#include "protocol/RouteTable.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

std::string decoded(std::string_view raw, const char* what) {
  std::optional<std::string> text = percentDecode(raw);
  if (!text) throw badRequest(std::string(what) + " is not well percent-encoded: " + quoted(raw));
  return std::move(*text);
}

// Reads every parameter instead of stopping at the first owner, so that a second one is noticed.
// Names are decoded before the comparison, so "%6Fwner=a" counts as an owner.
std::optional<std::string> ownerOf(std::string_view query) {
  std::optional<std::string> owner;
  for (const QueryParameter& parameter : queryParameters(query)) {
    const std::optional<std::string> name = decodedName(parameter);
    if (!name) {
      throw badRequest("a query parameter is not well percent-encoded: " + quoted(parameter.name));
    }
    if (*name != kOwnerParameter) continue;
    if (owner) throw badRequest("the query holds more than one owner");
    // A bare "owner" gives an empty owner, not an absent one, so access::queryOwner refuses it as
    // a bad name.
    owner = parameter.hasValue ? decoded(parameter.value, "the owner") : std::string();
  }
  return owner;
}

}  // namespace

RouteResult serviceRoute(const OperationRoutes::Match& match, std::string_view target) {
  RouteResult result{RouteResult::Outcome::UnknownPath, {}, {}};
  const OperationEntry* row = match.pathEntry ? match.pathEntry->target : nullptr;
  // The server's own paths are no operation of the service.
  if (!row || row->part != Part::Service) return result;
  using Outcome = OperationRoutes::Match::Outcome;
  if (match.outcome == Outcome::MethodNotAllowed) {
    result.outcome = RouteResult::Outcome::MethodNotAllowed;
    result.allowed = match.allowed;
  }
  if (match.outcome != Outcome::Matched) return result;
  ServiceRequest& request = result.request;
  request.operation = row->operation;
  // The names come in the order of the pattern: the namespace, then the table.
  if (!match.names.empty()) request.namespaceName = decoded(match.names[0], "the namespace name");
  if (match.names.size() > 1) request.tableName = decoded(match.names[1], "the table name");
  if (target.find('?') != std::string_view::npos) {
    request.query = std::string(queryOf(target));
    request.queryOwner = ownerOf(request.query);
  }
  result.outcome = RouteResult::Outcome::Matched;
  return result;
}

RouteResult route(std::string_view method, std::string_view target) {
  return serviceRoute(serverRoutes().find(method, pathOf(target)), target);
}

}  // namespace server
}  // namespace vela
