// Maps a request's method and target to one of the service's operations
// (protocol/OperationTable.h).
// The target's path is split at "/" before its segments are percent-decoded,
// so an encoded "/" ("%2F") stays inside its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/OperationTable.h"

namespace vela {
namespace server {


struct ServiceRequest {
  Operation operation;
  std::string namespaceName;              // decoded
  std::string tableName;                  // decoded; empty for namespace operations
  std::optional<std::string> queryOwner;  // the decoded "owner" of the query, when it has one
  std::string query;                      // the whole query as sent, for the tool extensions
  // With authentication on: the owner that the request's key speaks for.
  std::optional<std::string> keyOwner;
  // The values of the request's identity headers as sent, set by the
  // transport (see service/RequestIdentity.h).
  std::vector<std::string> identityHeaders = {};
};

struct RouteResult {
  enum class Outcome { Matched, UnknownPath, MethodNotAllowed };
  Outcome outcome = Outcome::UnknownPath;
  ServiceRequest request;  // for Matched
  std::string allowed;     // for MethodNotAllowed: "GET, POST"
};

// Throws ServiceError ("bad request") for a matched path whose names or
// owner are not well percent-encoded, or a query with more than one owner.
RouteResult route(std::string_view method, std::string_view target);
// The same for a request matched already against serverRoutes().
RouteResult serviceRoute(const OperationRoutes::Match& match, std::string_view target);

}  // namespace server
}  // namespace vela
