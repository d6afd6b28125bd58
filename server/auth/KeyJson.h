// A key's public description as JSON, for `velatable-server keys list`,
// /__admin/keys and /__auth/key: everything but the secret and its hash.
//
//   {"id":"…","owner":"app1","admin":false,"readOnly":true,"namespaces":["sales"],
//    "expiresAt":"2027-01-01T00:00:00Z","createdAt":"…","revokedAt":null}
#pragma once

#include <string>

#include "domain/JsonWriter.h"
#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace auth {

void writeKey(JsonWriter& writer, const KeyRecord& key);
std::string keyJson(const KeyRecord& key);

}  // namespace auth
}  // namespace server
}  // namespace vela
