// The reads of the RADOS store (docs/decisions/0023, "Reads"), in one of two
// modes:
// - Snapshot (Storage::read): a table's rows are read at a cut, the table
//   object's change counter C once its lock is resolved. A data object that
//   a later unit has locked still holds what it held at C and is read as it
//   is; one rolled forward past C (its stamp) or changed between two ops of
//   the read makes the read take a new cut when it has told its work
//   nothing of the table yet, and fail as StoreUnavailable (503, try again)
//   when it has.
// - Unit (a write unit's reads): objects as committed now, a lock met
//   resolved first (waiting for a pending unit within its lease); each
//   object's version is kept for the commit's guards, a second op on it
//   asserts that version (else UnitConflict), and what the unit wrote
//   itself is seen over what it read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/Storage.h"
#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {

class Reads : public ReadTransaction {
 public:
  enum class Mode { Snapshot, Unit };
  using Writes = std::map<std::string, ObjectWrites>;

  // writes: the unit's buffered writes (Unit mode), seen over what is read.
  Reads(Objects& objects, Mode mode, const Writes* writes = nullptr)
      : objects_(objects), mode_(mode), writes_(writes) {}

  std::optional<std::string> namespaceOwner(const std::string& name) override;
  bool namespaceHasTables(const std::string& name) override;
  std::vector<std::string> namespacesOf(const std::string& owner) override;
  std::optional<int64_t> tableId(const std::string& namespaceName, const std::string& tableName) override;
  std::vector<std::string> tableNames(const std::string& namespaceName) override;
  std::optional<std::string> entityTag(const RowAddress& row) override;
  std::optional<RowRecord> find(const RowAddress& row) override;
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override;
  std::vector<PartitionRows> partitions(const PartitionQuery& query) override;
  std::vector<PartitionRows> largestPartitions(int64_t tableId, int64_t limit) override;
  RowCount countRows(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                     int64_t scanBudget) override;
  int64_t changeCounter(int64_t tableId) override;

  // Unit mode: the object with the keys given read (once each: an object
  // or key read before costs no round trip), as the unit sees it (its own
  // writes over it).
  ObjectState load(const std::string& object, const std::set<std::string>& keys = {});
  // Unit mode: the first keys of object, up to most, as the unit sees it.
  ObjectState loadPage(const std::string& object, uint64_t most);
  // Unit mode: the keys of object as committed where the unit read it (none:
  // absent), read now for those it has not read.
  std::map<std::string, std::optional<std::string>> committedValues(const std::string& object,
                                                                    const std::set<std::string>& keys);
  // Unit mode: reads again every catalog object read so far, throwing
  // UnitConflict if one changed since (what the unit found there is stale).
  void recheckCatalog();
  // Unit mode: every object read, as first read (for the commit's guards).
  const std::map<std::string, ObjectState>& seen() const { return seen_; }

 private:
  struct Cut {
    int64_t change = 0;
    bool dropped = false;
    bool exists = false;
    std::size_t shards = 0;
    int64_t rows = 0;
    bool told = false;  // something of the table went to the work
  };

  // The omap entries of object (all of them, or the keys asked for), seen
  // as this mode sees them.
  ObjectState readCatalog(const std::string& object, const OmapRequest& request);
  Cut& cut(int64_t tableId);
  ObjectState readData(int64_t tableId, const std::string& object, OmapRequest request);
  ObjectState readWhole(int64_t tableId, const std::string& object, const std::string& prefix = {});
  ObjectState unitRead(const std::string& object, OmapRequest request);
  void remember(const std::string& object, const OmapRequest& request, const ObjectState& state);
  void overlay(const std::string& object, ObjectState& state, const OmapRequest& request) const;
  std::map<std::string, int64_t> partitionCounts(int64_t tableId, const std::optional<std::string>& after,
                                                 const std::string& prefix, uint64_t most);

  Objects& objects_;
  Mode mode_;
  const Writes* writes_;
  std::map<int64_t, Cut> cuts_;
  std::map<std::string, uint64_t> versions_;     // Snapshot: each data object found, its version
  std::map<std::string, ObjectState> seen_;      // Unit: xattrs and version, as first read
  std::map<std::string, std::map<std::string, std::optional<std::string>>> values_;  // Unit: keys as read
};

}  // namespace rados
}  // namespace server
}  // namespace vela
