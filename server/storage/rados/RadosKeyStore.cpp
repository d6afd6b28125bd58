#include "storage/rados/RadosKeyStore.h"

#include <algorithm>
#include <cerrno>

#include "storage/keys/KeyColumns.h"
#include "storage/rados/Layout.h"

namespace vela {
namespace server {
namespace rados {
namespace {

std::string encodeKey(const auth::KeyRecord& key) {
  const keycolumns::Stored stored = keycolumns::fromRecord(key);
  return encodeTexts({stored.id, stored.secretHash, stored.kind, stored.owner,
                      std::to_string(stored.readOnly), stored.namespaces,
                      std::to_string(stored.expiresAt), std::to_string(stored.createdAt),
                      std::to_string(stored.revokedAt)});
}

auth::KeyRecord decodeKey(const std::string& bytes) {
  const std::vector<std::string> texts = decodeTexts(bytes);
  if (texts.size() != 9) throw std::runtime_error("a stored key of an unknown form");
  keycolumns::Stored stored;
  stored.id = texts[0];
  stored.secretHash = texts[1];
  stored.kind = texts[2];
  stored.owner = texts[3];
  stored.readOnly = std::stoll(texts[4]);
  stored.namespaces = texts[5];
  stored.expiresAt = std::stoll(texts[6]);
  stored.createdAt = std::stoll(texts[7]);
  stored.revokedAt = std::stoll(texts[8]);
  return keycolumns::toRecord(stored);
}


}  // namespace

RadosKeyStore::RadosKeyStore(std::unique_ptr<RadosCluster> cluster)
    : cluster_(std::move(cluster)), objects_(cluster_->pool()) {}

void RadosKeyStore::add(const auth::KeyRecord& key) {
  librados::ObjectWriteOperation op;
  op.create(false);
  op.omap_set({{key.id, bytes(encodeKey(key))}});
  const int code = objects_.write(keysObject(), op);
  if (code < 0) throw std::runtime_error("cannot keep the key: " + radosError(code));
}

std::optional<auth::KeyRecord> RadosKeyStore::find(const std::string& id) {
  countLookup();
  OmapRequest request;
  request.kind = OmapRequest::Keys;
  request.keys = {id};
  ObjectState state;
  const int code = objects_.read(keysObject(), request, state);
  if (code == -ENOENT) return std::nullopt;
  if (code < 0) throw std::runtime_error("cannot read the keys: " + radosError(code));
  const auto found = state.omap.find(id);
  if (found == state.omap.end()) return std::nullopt;
  return decodeKey(found->second);
}

std::vector<auth::KeyRecord> RadosKeyStore::all() {
  std::vector<auth::KeyRecord> keys;
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.withEmpty = true;
  request.max = 1000;
  for (;;) {
    ObjectState state;
    const int code = objects_.read(keysObject(), request, state);
    if (code == -ENOENT) break;
    if (code < 0) throw std::runtime_error("cannot read the keys: " + radosError(code));
    for (const auto& entry : state.omap) keys.push_back(decodeKey(entry.second));
    if (!state.more || state.lastStored.empty()) break;
    request.after = state.lastStored;
    request.withEmpty = false;
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auth::KeyRecord& a, const auth::KeyRecord& b) {
    return a.createdAt < b.createdAt;
  });
  return keys;
}

bool RadosKeyStore::revoke(const std::string& id, int64_t at) {
  for (;;) {
    OmapRequest request;
    request.kind = OmapRequest::Keys;
    request.keys = {id};
    ObjectState state;
    int code = objects_.read(keysObject(), request, state);
    if (code == -ENOENT) return false;
    if (code < 0) throw std::runtime_error("cannot read the keys: " + radosError(code));
    const auto found = state.omap.find(id);
    if (found == state.omap.end()) return false;
    auth::KeyRecord key = decodeKey(found->second);
    if (key.revokedAt) return true;
    key.revokedAt = at;
    librados::ObjectWriteOperation op;
    op.assert_version(state.version);
    op.omap_set({{id, bytes(encodeKey(key))}});
    code = objects_.write(keysObject(), op);
    if (code == 0) return true;
    if (code != -ERANGE) throw std::runtime_error("cannot revoke the key: " + radosError(code));
  }
}

std::vector<std::string> RadosKeyStore::ids() {
  std::vector<std::string> ids;
  for (const auth::KeyRecord& key : all()) ids.push_back(key.id);
  return ids;
}

std::string RadosKeyStore::idsMarker() {
  ObjectState state;
  const int code = objects_.read(keysObject(), OmapRequest{}, state);
  if (code == -ENOENT) return "none";
  if (code < 0) throw std::runtime_error("cannot read the keys: " + radosError(code));
  return std::to_string(state.version);
}

}  // namespace rados
}  // namespace server
}  // namespace vela
