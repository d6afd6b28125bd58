/*
 * Writes a key record as a JSON object whose members and their order are fixed: an absent owner or
 * time is written as null, not left out.
 */
#include "auth/KeyJson.h"

namespace vela {
namespace server {
namespace auth {
namespace {

void optionalTime(JsonWriter& writer, const char* name, const std::optional<int64_t>& time) {
  writer.key(name);
  if (time) {
    writer.string(utcText(*time));
  } else {
    writer.null();
  }
}

}  // namespace

// Writes one complete object into the caller's writer, so it serves as an array element in a key
// list as well as on its own.
void writeKey(JsonWriter& writer, const KeyRecord& key) {
  writer.beginObject();
  writer.key("id").string(key.id);
  writer.key("owner");
  if (key.owner) {
    writer.string(*key.owner);
  } else {
    writer.null();
  }
  writer.key("admin").boolean(key.isAdmin());
  writer.key("readOnly").boolean(key.scope.readOnly);
  writer.key("namespaces").beginArray();
  for (const std::string& name : key.scope.namespaces) writer.string(name);
  writer.endArray();
  optionalTime(writer, "expiresAt", key.scope.expiresAt);
  writer.key("createdAt").string(utcText(key.createdAt));
  optionalTime(writer, "revokedAt", key.revokedAt);
  writer.endObject();
}

// KeyEndpoints::create cuts the first character off this text, so it must begin with the object's
// brace.
std::string keyJson(const KeyRecord& key) {
  JsonWriter writer;
  writeKey(writer, key);
  return writer.take();
}

}  // namespace auth
}  // namespace server
}  // namespace vela
