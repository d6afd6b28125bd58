#include "protocol/JsonAccess.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "protocol/BodyJson.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace json {
namespace {

using bodyjson::memberPath;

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

// Where a value sits in the body, as a chain of links from the value up to
// the body, written out only for a message.
struct Place {
  const Place* parent;
  const std::string* member;  // null for an element of an array
  std::size_t index;

  std::string path() const {
    const std::string above = parent ? parent->path() : std::string();
    if (member) return memberPath(above, member->c_str());
    return above + "[" + std::to_string(index) + "]";
  }
};

// A member twice in one object: the parser keeps both and a lookup finds
// one of them, so two readers of the same body could see different owners.
void refuseDuplicateMembers(const web::json::value& value, const Place* place) {
  if (value.is_array()) {
    const web::json::array& elements = value.as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const Place element{place, nullptr, i};
      refuseDuplicateMembers(elements.at(i), &element);
    }
  } else if (value.is_object()) {
    std::vector<const std::string*> names;
    names.reserve(value.as_object().size());
    for (const auto& member : value.as_object()) names.push_back(&member.first);
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    const auto twice =
        std::adjacent_find(names.begin(), names.end(),
                           [](const std::string* a, const std::string* b) { return *a == *b; });
    if (twice != names.end()) {
      const Place member{place, *twice, 0};
      throw badRequest("the member " + member.path() + " appears twice");
    }
    for (const auto& member : value.as_object()) {
      const Place inner{place, &member.first, 0};
      refuseDuplicateMembers(member.second, &inner);
    }
  }
}

}  // namespace

web::json::value parseObject(std::string_view body) {
  std::error_code error;
  web::json::value document;
  try {
    document = web::json::value::parse(std::string(body), error);
  } catch (const std::exception& thrown) {
    // Despite the error code, the parser throws for an escaped surrogate
    // pair whose second half is no low surrogate (std::range_error).
    throw badRequest(std::string("the body is not JSON: ") + thrown.what());
  }
  if (error) throw badRequest("the body is not JSON: " + error.message());
  if (!document.is_object()) throw badRequest("the body is not a JSON object");
  refuseDuplicateMembers(document, nullptr);
  return document;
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
