// A key as both backends store it, one column each. No NULLs: 0 stands for
// "never" (expiry) and "not revoked", kind says admin or owner, so that
// every column binds the same way on either backend.
#pragma once

#include <cstdint>
#include <string>

#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace keycolumns {

struct Stored {
  std::string id;
  std::string secretHash;
  std::string kind;  // "admin" or "owner"
  std::string owner;  // empty for an admin key
  int64_t readOnly = 0;
  std::string namespaces;  // JSON array
  int64_t expiresAt = 0;
  int64_t createdAt = 0;
  int64_t revokedAt = 0;
};

Stored fromRecord(const auth::KeyRecord& key);
// Throws std::runtime_error for a row no key makes.
auth::KeyRecord toRecord(const Stored& stored);

}  // namespace keycolumns
}  // namespace server
}  // namespace vela
