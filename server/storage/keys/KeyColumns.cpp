/*
 * Maps a key record to flat columns and back, with absent optionals stored as 0 or empty text and
 * restored as absent.
 */
#include "storage/keys/KeyColumns.h"

#include <stdexcept>

namespace vela {
namespace server {
namespace keycolumns {

Stored fromRecord(const auth::KeyRecord& key) {
  Stored stored;
  stored.id = key.id;
  stored.secretHash = key.secretHash;
  // Depends on whether an owner is present, not on its text.
  stored.kind = key.owner ? "owner" : "admin";
  stored.owner = key.owner.value_or("");
  stored.readOnly = key.scope.readOnly ? 1 : 0;
  stored.namespaces = auth::namespacesToJson(key.scope.namespaces);
  // 0 is reserved for absence: a real expiry must be non-zero to survive the round trip.
  stored.expiresAt = key.scope.expiresAt.value_or(0);
  stored.createdAt = key.createdAt;
  stored.revokedAt = key.revokedAt.value_or(0);
  return stored;
}

auth::KeyRecord toRecord(const Stored& stored) {
  // Refused before anything is built, because a record left without an owner counts as an admin
  // key.
  if (stored.kind != "owner" && stored.kind != "admin")
    throw std::runtime_error("key " + stored.id + " is of no known kind");
  auth::KeyRecord key;
  key.id = stored.id;
  key.secretHash = stored.secretHash;
  if (stored.kind == "owner") key.owner = stored.owner;
  key.scope.readOnly = stored.readOnly != 0;
  key.scope.namespaces = auth::namespacesFromJson(stored.namespaces);
  if (stored.expiresAt != 0) key.scope.expiresAt = stored.expiresAt;
  key.createdAt = stored.createdAt;
  if (stored.revokedAt != 0) key.revokedAt = stored.revokedAt;
  return key;
}

}  // namespace keycolumns
}  // namespace server
}  // namespace vela
