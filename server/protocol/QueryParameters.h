// The parameters of a target's query, as sent: split at "&", each at its
// first "=". The router, the access log's masking and the explorer all read
// a query this way, and decode a name with decodedName, so that what one of
// them takes for the owner is what the others take for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {
namespace server {

struct QueryParameter {
  std::string_view whole;  // "owner=a%20b"
  std::string_view name;   // "owner"
  std::string_view value;  // "a%20b"; empty without "="
  bool hasValue = false;
};

// query: what follows the "?" (empty: no parameters).
std::vector<QueryParameter> queryParameters(std::string_view query);

// The parameter's name percent-decoded ("%6Fwner" is "owner"); nullopt when
// it is not well percent-encoded (the router refuses such a query).
std::optional<std::string> decodedName(const QueryParameter& parameter);

// The query of a target, without its "?"; empty when it has none.
std::string_view queryOf(std::string_view target);
// The path of a target, without its query.
std::string_view pathOf(std::string_view target);

}  // namespace server
}  // namespace vela
