#include "protocol/JsonAccess.h"

#include <system_error>

#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace json {
namespace {

const web::json::value& member(const web::json::value& object, const std::string& path,
                               const char* name) {
  if (!object.is_object())
    throw badRequest((path.empty() ? "the body" : path) + " is not an object");
  const auto& members = object.as_object();
  const auto found = members.find(name);
  if (found == members.end()) throw badRequest("missing member " + memberPath(path, name));
  return found->second;
}

ServiceError wrongType(const std::string& path, const char* name, const char* expected) {
  return badRequest(memberPath(path, name) + " is not " + expected);
}

}  // namespace

std::string memberPath(const std::string& path, const char* name) {
  return path.empty() ? std::string(name) : path + "." + name;
}

std::string elementPath(const std::string& path, const char* arrayName, std::size_t index) {
  return memberPath(path, arrayName) + "[" + std::to_string(index) + "]";
}

web::json::value parseObject(std::string_view body) {
  std::error_code error;
  web::json::value document = web::json::value::parse(std::string(body), error);
  if (error) throw badRequest("the body is not JSON: " + error.message());
  if (!document.is_object()) throw badRequest("the body is not a JSON object");
  return document;
}

const web::json::value& objectMember(const web::json::value& object, const std::string& path,
                                     const char* name) {
  const web::json::value& value = member(object, path, name);
  if (!value.is_object()) throw wrongType(path, name, "an object");
  return value;
}

const web::json::array& arrayMember(const web::json::value& object, const std::string& path,
                                    const char* name) {
  const web::json::value& value = member(object, path, name);
  if (!value.is_array()) throw wrongType(path, name, "an array");
  return value.as_array();
}

const std::string& stringMember(const web::json::value& object, const std::string& path,
                                const char* name) {
  const web::json::value& value = member(object, path, name);
  if (!value.is_string()) throw wrongType(path, name, "a string");
  return value.as_string();
}

int64_t integerMember(const web::json::value& object, const std::string& path, const char* name) {
  const web::json::value& value = member(object, path, name);
  if (!value.is_integer() || !value.as_number().is_int64())
    throw wrongType(path, name, "an integer");
  return value.as_number().to_int64();
}

std::optional<int64_t> optionalIntegerMember(const web::json::value& object,
                                             const std::string& path, const char* name) {
  if (!object.is_object() || !object.has_field(name)) return std::nullopt;
  return integerMember(object, path, name);
}

}  // namespace json
}  // namespace server
}  // namespace vela
