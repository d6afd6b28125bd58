// cpprestsdk's JSON, kept only for the fault rules of /__admin/ (off the hot
// path); request bodies are read by protocol/BodyJson. Every failure is a
// ServiceError ("bad request") whose message names the member by its path in
// the body.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {
namespace json {

// The body as a JSON object; malformed JSON, nesting beyond the parser's
// bound, any other top-level value and an object that holds a member name
// twice (at any depth) are refused.
web::json::value parseObject(std::string_view body);

// The member name of object, which must be present and of the named type.
// path is where object sits in the body ("" for the body itself).
const std::string& stringMember(const web::json::value& object, const std::string& path,
                                const char* name);
int64_t integerMember(const web::json::value& object, const std::string& path, const char* name);
// nullopt when the member is absent; present, it must be an integer.
std::optional<int64_t> optionalIntegerMember(const web::json::value& object,
                                             const std::string& path, const char* name);

}  // namespace json
}  // namespace server
}  // namespace vela
