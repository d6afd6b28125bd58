// Where a RADOS store keeps what: the names of its objects and the form of
// what they hold (docs/decisions/0023-rados-backend.md gives the reasons).
//
//   vela.root                   xattrs: format, instances (the last instance id
//                               drawn), tables (the last table id drawn)
//   vela.namespaces             omap: namespace name -> owner
//   vela.tables.<ns>            omap: table name -> table id
//   vela.table.<id>             xattrs: change (the change counter), shards
//   vela.table.<id>.index.<s>   omap: partition -> row count, for the
//                               partitions that hash to shard s
//   vela.table.<id>.part.<p>    omap: row key -> stored row; xattrs: rows,
//                               partition (the key itself, for hashed names),
//                               stamp, prior.<n> (Priors.h); once split,
//                               ranges, nextRange, split, rangeRows (RangeMap.h)
//   vela.table.<id>.part.<p>.r<n>  a range of a split partition: omap as
//                               above; xattrs: rangeRows, partition, stamp, prior.<n>
//   vela.intent.<inst>.<seq>    a multi-object unit's write set and state
//   vela.intents.<s>            omap: intent name -> the second it was made, for
//                               the intents that hash to shard s (the sweeper's list)
//   vela.dropped                omap: table id -> "", dropped tables whose objects
//                               are still to be removed
//   vela.answers.<s>            omap: kept answers of request identities
//   vela.keys                   omap: key id -> key record
//
// Names and keys from outside enter object names only through escaped().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {
namespace server {
namespace rados {

// The layout this code reads and writes (xattr "format" of vela.root).
constexpr int kLayoutFormat = 1;
// Index shards of a table made now; a table keeps the number it was made with.
constexpr std::size_t kIndexShards = 8;
// Escaped names longer than this are named by their SHA-256 instead, well
// under the OSDs' object name limit (2048 bytes) once the prefixes are added.
constexpr std::size_t kLongestEscaped = 256;
// Shards of the intent list: a commit adds and removes its entry in one, so
// that no one object takes every commit of every instance.
constexpr std::size_t kIntentShards = 16;

// bytes as [A-Za-z0-9_-] and %XX for every other byte (so '.', the
// separator of the names above, never comes from outside), or "~" and the
// bytes' SHA-256 in hex when that is longer than kLongestEscaped. Distinct
// inputs give distinct names ('~' is never in an escaped one), but for a
// SHA-256 collision, which the partition object's own key would catch.
std::string escaped(std::string_view bytes);

std::string rootObject();
std::string namespacesObject();
std::string tablesObject(std::string_view namespaceName);
// vela.namespaces or a vela.tables.<ns>.
bool isCatalogObject(std::string_view object);
std::string tableObject(int64_t tableId);
std::string indexShardObject(int64_t tableId, std::size_t shard);
std::string partitionObject(int64_t tableId, std::string_view partition);
std::string intentObject(uint64_t instance, uint64_t sequence);
std::string intentListObject(std::size_t shard);
std::string droppedObject();
std::string answersObject(std::size_t shard);
std::string keysObject();

// The index shard of a partition among shards: fixed for the layout format,
// as the shard a partition's count lives in must not move.
std::size_t indexShardOf(std::string_view partition, std::size_t shards);

// A row as its partition object keeps it under its row key.
struct StoredRow {
  std::string etag;
  std::optional<int32_t> schemaVersion;
  std::string fieldsJson;
};
std::string encodeRow(const StoredRow& row);
// std::runtime_error for bytes that encodeRow did not make.
StoredRow decodeRow(std::string_view bytes);

// Several texts in one value (kept answers, keys): each length-prefixed.
std::string encodeTexts(const std::vector<std::string>& texts);
// std::runtime_error for bytes that encodeTexts did not make.
std::vector<std::string> decodeTexts(std::string_view bytes);

}  // namespace rados
}  // namespace server
}  // namespace vela
