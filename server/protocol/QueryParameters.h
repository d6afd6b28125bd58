// The parameters of a target's query, as sent: split at "&", each at its
// first "=". Nothing is decoded here; the router decodes what it reads, the
// access log and the explorer look at the raw names.
#pragma once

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

// The query of a target, without its "?"; empty when it has none.
std::string_view queryOf(std::string_view target);
// The path of a target, without its query.
std::string_view pathOf(std::string_view target);

}  // namespace server
}  // namespace vela
