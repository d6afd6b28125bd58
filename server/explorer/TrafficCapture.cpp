#include "explorer/TrafficCapture.h"

#include <boost/beast/http/field.hpp>
#include <chrono>

#include "explorer/ExplorerAnswers.h"
#include "http/KeyFields.h"
#include "protocol/BodyOwner.h"
#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"
#include "protocol/Text.h"
#include "service/Router.h"

namespace vela {
namespace server {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

std::optional<std::string> queryOwner(std::string_view target) {
  for (const QueryParameter& parameter : queryParameters(queryOf(target))) {
    if (decodedName(parameter) == kOwnerParameter && parameter.hasValue) {
      return percentDecode(parameter.value);
    }
  }
  return std::nullopt;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The operation as the traffic view names it, from the protocol's table.
// Badly encoded names are "other": the service refuses them, whatever they
// were meant to be.
std::string operationOf(const Route& route) {
  if (route.scope == Scope::Admin) return "admin";
  if (route.service && route.service->outcome == RouteResult::Outcome::Matched) {
    return std::string(route.row->name);
  }
  return "other";
}

TrafficEntry describe(const HttpRequest& request) {
  TrafficEntry entry;
  entry.startedMs = nowMs();
  entry.method = std::string(toStd(request.method_string()));
  const std::string_view target = toStd(request.target());
  entry.path = std::string(pathOf(target));
  entry.owner = queryOwner(target);
  // A body the service will refuse has no owner to show.
  if (!entry.owner) entry.owner = bodyOwner(request.body(), OwnerRead::WholeBody);
  // Set by the authentication layer, which wraps this one.
  entry.keyOwner = keyOwnerOf(request);
  entry.request = cutAtCharacter(request.body(), TrafficLog::kBodyBytes);
  entry.requestBytes = request.body().size();
  entry.fromExplorer = request["X-Velatable-Client"] == "explorer";
  return entry;
}

}  // namespace

void TrafficCapture::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                           Done done) {
  if (route.scope == Scope::Explorer) {
    return passOn(connection, route, std::move(request), std::move(done));
  }
  const Clock::time_point started = Clock::now();
  TrafficEntry entry = describe(request);
  entry.operation = operationOf(route);
  auto record = [this, started, entry = std::move(entry),
                 done = std::move(done)](const Outcome& outcome) mutable {
    entry.answeredBy = std::string(outcome.answeredBy.empty() ? answeredBy::kService
                                                              : outcome.answeredBy);
    // What the service or the explorer answered is shown; a fault's or the
    // admin endpoints' answer is the test's own and is not.
    if (outcome.answeredBy == answeredBy::kService || outcome.answeredBy == answeredBy::kExplorer) {
      setAnswer(entry, outcome.status, outcome.body);
    }
    entry.durationUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    state_.traffic.add(std::move(entry));
    done(outcome);
  };
  inner().serve(connection, route, std::move(request), std::move(record));
}

}  // namespace server
}  // namespace vela
