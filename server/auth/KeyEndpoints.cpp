#include "auth/KeyEndpoints.h"

#include <iostream>

#include "auth/Authenticator.h"
#include "auth/KeyJson.h"
#include "auth/KeySecret.h"
#include "protocol/BodyJson.h"
#include "protocol/Envelope.h"
#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace auth {
namespace {

Answer notAllowed(const std::string& allow) {
  return {405, refusalEnvelope(ResultCode::BadRequest, "the path takes " + allow), allow};
}

Answer ok(std::string_view dataJson) { return {200, successEnvelope(dataJson), {}}; }

// An absent member counts as false, but a present one of another type, null included, is refused:
// "admin":"true" is an error, not a false.
bool optionalBoolean(const bodyjson::Value& body, const char* name) {
  const auto member = body.FindMember(name);
  if (member == body.MemberEnd()) return false;
  if (!member->value.IsBool()) throw badRequest(std::string(name) + " is not a boolean");
  return member->value.GetBool();
}

}  // namespace

Answer KeyEndpoints::answer(const Route& route, std::string_view body, const KeyRecord& caller) {
  try {
    if (!route.matched()) return notAllowed(route.allowed);
    switch (route.row->operation) {
      case Operation::OwnKey:
        return ok(keyJson(caller));
      case Operation::CreateKey:
        return create(body);
      case Operation::ListKeys: {
        JsonWriter writer;
        writer.beginObject().key("keys").beginArray();
        for (const KeyRecord& key : store_.all()) writeKey(writer, key);
        writer.endArray().endObject();
        return ok(writer.text());
      }
      case Operation::RevokeKey: {
        const std::string id(route.names[0]);
        if (!store_.revoke(id, epochSecondsNow()))
          return {404, refusalEnvelope(ResultCode::BadRequest, "no key of id " + quoted(id)), {}};
        return ok("null");
      }
      default:
        break;
    }
    return ok("null");
  } catch (const ServiceError& refused) {
    return {200, refusalEnvelope(refused.code(), refused.what()), {}};
  } catch (const std::exception& failed) {
    std::cerr << "velatable-server: keys: " << failed.what() << std::endl;
    return {500, refusalEnvelope(ResultCode::InternalError, "internal error"), {}};
  }
}

Answer KeyEndpoints::create(std::string_view body) {
  bodyjson::Document document;
  bodyjson::parseObject(body, document);
  const bodyjson::Value& root = document.root();
  const bool admin = optionalBoolean(root, "admin");
  std::optional<std::string> owner;
  if (!admin) {
    owner = std::string(bodyjson::stringMember(root, "", "owner"));
    checkName(*owner, limits::kNameBytes, "owner");
  } else if (root.HasMember("owner")) {
    throw badRequest("an admin key has no owner");
  }
  KeyScope scope;
  scope.readOnly = optionalBoolean(root, "readOnly");
  if (root.HasMember("namespaces")) {
    const bodyjson::Array names = bodyjson::arrayMember(root, "", "namespaces");
    for (std::size_t i = 0; i < names.Size(); ++i) {
      if (!names[i].IsString())
        throw badRequest(bodyjson::elementPath("", "namespaces", i) + " is not a string");
      scope.namespaces.emplace_back(bodyjson::text(names[i]));
      checkName(scope.namespaces.back(), limits::kNameBytes, "namespace name");
    }
  }
  const int64_t now = epochSecondsNow();
  if (auto seconds = bodyjson::optionalIntegerMember(root, "", "expiresInSeconds")) {
    constexpr int64_t kCentury = int64_t{100} * 365 * 86400;
    if (*seconds <= 0 || *seconds > kCentury)
      throw badRequest("expiresInSeconds is not between 1 and a hundred years");
    scope.expiresAt = now + *seconds;
  }
  const NewKey made = makeKey(std::move(owner), std::move(scope), now);
  store_.add(made.record);
  if (created_) created_(made.record.id);
  std::string description = keyJson(made.record);
  // {"key":"vk_…", then the description's members.
  description.erase(0, 1);
  return ok("{\"key\":\"" + made.text + "\"," + description);
}

}  // namespace auth
}  // namespace server
}  // namespace vela
