// The JSON members of the client's request bodies, and the checks that come
// before them: a text that is not UTF-8, a row without a key or a Double that
// is not finite refuses the call before anything is sent.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

#include "vela/Record.h"
#include "vela/Result.h"

namespace vela {
namespace body {

// InvalidArgument naming what, or nullopt.
std::optional<Error> checkText(const std::string& text, const char* what);
std::optional<Error> checkRows(const std::vector<Record>& rows);
std::optional<Error> checkFilter(const Filter& filter);

// {"name":…,"type":…,"value":"text"}
web::json::value fieldObject(const std::string& name, const Value& value);
// {"partition","rowKey","etag","fields":[…]}; the entity tag "*" also sends
// "force":1, which is what asks the service to write whatever it holds.
web::json::value rowArray(const std::vector<Record>& rows);
// {"condition":"MUST_PASS_ALL"|"MUST_PASS_ONE","fieldFilters":[…]}
web::json::value filterObject(const Filter& filter);
web::json::value stringArray(const std::vector<std::string>& texts);

}  // namespace body
}  // namespace vela
