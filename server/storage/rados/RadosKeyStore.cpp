#include "storage/rados/RadosKeyStore.h"

#include <algorithm>
#include <cerrno>

#include "storage/keys/KeyColumns.h"
#include "storage/rados/Layout.h"

namespace vela {
namespace server {
namespace rados {
namespace {

// A key and its place in the order keys were made: created_at is in
// seconds, so keys made within one keep the order of the counter "made" of
// vela.keys, drawn in the op that adds them. Keys of an older build, without
// it, count as made first.
struct Kept {
  auth::KeyRecord key;
  int64_t made = 0;
};

std::string encodeKey(const auth::KeyRecord& key, int64_t made) {
  const keycolumns::Stored stored = keycolumns::fromRecord(key);
  return encodeTexts({stored.id, stored.secretHash, stored.kind, stored.owner,
                      std::to_string(stored.readOnly), stored.namespaces,
                      std::to_string(stored.expiresAt), std::to_string(stored.createdAt),
                      std::to_string(stored.revokedAt), std::to_string(made)});
}

Kept decodeKey(const std::string& bytes) {
  const std::vector<std::string> texts = decodeTexts(bytes);
  if (texts.size() != 9 && texts.size() != 10) throw std::runtime_error("a stored key of an unknown form");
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
  return {keycolumns::toRecord(stored), texts.size() == 10 ? std::stoll(texts[9]) : 0};
}

}  // namespace

RadosKeyStore::RadosKeyStore(std::unique_ptr<RadosCluster> cluster)
    : cluster_(std::move(cluster)), objects_(cluster_->pool()) {}

void RadosKeyStore::add(const auth::KeyRecord& key) {
  for (;;) {
    ObjectState state;
    int code = objects_.read(keysObject(), OmapRequest{}, state);
    if (code < 0 && code != -ENOENT) throw std::runtime_error("cannot read the keys: " + radosError(code));
    const int64_t made = state.number("made") + 1;
    librados::ObjectWriteOperation op;
    if (state.exists) {
      op.assert_version(state.version);
    } else {
      op.create(true);
    }
    op.setxattr("made", bytes(std::to_string(made)));
    op.omap_set({{key.id, bytes(encodeKey(key, made))}});
    code = objects_.write(keysObject(), op);
    if (code == 0) return;
    // Another key was added, or the object made, since it was read.
    if (code != -ERANGE && code != -EEXIST) throw std::runtime_error("cannot keep the key: " + radosError(code));
  }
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
  return decodeKey(found->second).key;
}

std::vector<auth::KeyRecord> RadosKeyStore::all() {
  std::vector<Kept> kept;
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.withEmpty = true;
  request.max = 1000;
  for (;;) {
    ObjectState state;
    const int code = objects_.read(keysObject(), request, state);
    if (code == -ENOENT) break;
    if (code < 0) throw std::runtime_error("cannot read the keys: " + radosError(code));
    for (const auto& entry : state.omap) kept.push_back(decodeKey(entry.second));
    if (!state.more || state.lastStored.empty()) break;
    request.after = state.lastStored;
    request.withEmpty = false;
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.key.createdAt != b.key.createdAt ? a.key.createdAt < b.key.createdAt : a.made < b.made;
  });
  std::vector<auth::KeyRecord> keys;
  for (Kept& one : kept) keys.push_back(std::move(one.key));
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
    Kept kept = decodeKey(found->second);
    if (kept.key.revokedAt) return true;
    kept.key.revokedAt = at;
    librados::ObjectWriteOperation op;
    op.assert_version(state.version);
    op.omap_set({{id, bytes(encodeKey(kept.key, kept.made))}});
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
