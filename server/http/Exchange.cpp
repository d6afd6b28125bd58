#include "http/Exchange.h"

#include "protocol/QueryParameters.h"

namespace vela {
namespace server {

void serveThrough(Exchange& inner, std::shared_ptr<HttpConnection> through, const Route& route,
                  HttpRequest request, Done done) {
  // Taken first, because moving through into the callback empties it.
  HttpConnection& connection = *through;
  inner.serve(connection, route, std::move(request),
              [through = std::move(through), done = std::move(done)](const Outcome& outcome) {
                done(outcome);
              });
}

Route routeOf(std::string_view method, std::string_view target) {
  const std::string_view path = pathOf(target);
  const auto match = serverRoutes().find(method, path);
  Route route;
  using Found = OperationRoutes::Match::Outcome;
  route.outcome = match.outcome == Found::Matched            ? Route::Outcome::Matched
                  : match.outcome == Found::MethodNotAllowed ? Route::Outcome::MethodNotAllowed
                                                             : Route::Outcome::UnknownPath;
  route.row = match.pathEntry ? match.pathEntry->target : nullptr;
  route.names = match.names;
  route.allowed = match.allowed;
  // A path of no row belongs to the part whose paths start as it does.
  route.part = route.row ? route.row->part
                         : partOfUnknownPath(path.empty() ? path : path.substr(1));
  switch (route.part) {
    case Part::Service:
      route.scope = Scope::Service;
      break;
    case Part::Explorer:
      route.scope = Scope::Explorer;
      break;
    default:
      route.scope = Scope::Admin;
  }
  try {
    route.service = serviceRoute(match, target);
  } catch (const std::exception&) {
    route.refused = std::current_exception();
  }
  return route;
}

Access Route::access() const {
  if (matched()) return row->access;
  if (row) {
    // A method the path does not take: the open paths stay open, a wrong
    // method on the service's paths is any key's to hear about, and the
    // rest is the admin's.
    switch (row->access) {
      case Access::Open:
      case Access::AnyKey:
        return row->access;
      case Access::Read:
      case Access::Write:
        return Access::AnyKey;
      case Access::Admin:
      case Access::Traffic:
        return Access::Admin;
    }
  }
  return part == Part::Service ? Access::AnyKey : Access::Admin;
}

}  // namespace server
}  // namespace vela
