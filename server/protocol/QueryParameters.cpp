/*
 * Cuts a target into path and query, and a query into parameters. The views returned point into
 * the caller's text, which must outlive them; only decodedName makes a new string.
 */
#include "protocol/QueryParameters.h"

#include "protocol/Text.h"

namespace vela {
namespace server {

std::vector<QueryParameter> queryParameters(std::string_view query) {
  std::vector<QueryParameter> parameters;
  if (query.empty()) return parameters;
  while (true) {
    // Without a further "&" this is npos, and substr takes all that remains. Empty pieces are
    // kept: "a=1&&b" gives three parameters.
    const std::size_t ampersand = query.find('&');
    QueryParameter parameter;
    parameter.whole = query.substr(0, ampersand);
    const std::size_t equals = parameter.whole.find('=');
    parameter.name = parameter.whole.substr(0, equals);
    if (equals != std::string_view::npos) {
      // "a=b=c" has the value "b=c"; "a=" has an empty value but hasValue set, unlike "a".
      parameter.value = parameter.whole.substr(equals + 1);
      parameter.hasValue = true;
    }
    parameters.push_back(parameter);
    if (ampersand == std::string_view::npos) return parameters;
    query.remove_prefix(ampersand + 1);
  }
}

std::optional<std::string> decodedName(const QueryParameter& parameter) {
  return percentDecode(parameter.name);
}

std::string_view queryOf(std::string_view target) {
  const std::size_t questionMark = target.find('?');
  return questionMark == std::string_view::npos ? std::string_view() : target.substr(questionMark + 1);
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace server
}  // namespace vela
