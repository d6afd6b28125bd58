#include "storage/rados/Reads.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "domain/StoredFieldsReader.h"
#include "storage/rados/Layout.h"
#include "storage/rados/Priors.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RangeMap.h"

namespace vela {
namespace server {
namespace rados {
namespace {

constexpr uint64_t kPage = 1000;
// An unfiltered scan reads what it was asked for in one op up to this: a
// page of 1,000 asks for 1,001 rows (the one past says whether more follow),
// which in pages of kPage cost a second round trip for one row.
constexpr uint64_t kLargestScanRead = 4 * kPage;

OmapRequest keysRequest(const std::set<std::string>& keys) {
  OmapRequest request;
  request.kind = OmapRequest::Keys;
  request.keys = keys;
  return request;
}

OmapRequest pageRequest(const std::optional<std::string>& after, const std::string& prefix,
                        uint64_t max) {
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.after = after.value_or(std::string());
  request.withEmpty = !after && prefix.empty();
  request.prefix = prefix;
  request.max = max;
  return request;
}

bool isAfter(const std::string& key, const std::optional<std::string>& after) {
  return !after || key > *after;
}

bool beginsWith(const std::string& key, const std::string& prefix) {
  return key.compare(0, prefix.size(), prefix) == 0;
}

[[noreturn]] void failed(const std::string& object, int code) {
  throw std::runtime_error("cannot read " + object + ": " + radosError(code));
}

}  // namespace

ObjectState Reads::unitRead(const std::string& object, OmapRequest request) {
  for (;;) {
    const auto seen = seen_.find(object);
    if (seen != seen_.end() && seen->second.exists) request.version = seen->second.version;
    ObjectState state;
    const int code = objects_.read(object, request, state);
    if (seen != seen_.end()) {
      if (!seen->second.exists) {
        if (code != -ENOENT) throw UnitConflict();
        remember(object, request, ObjectState{});
        return ObjectState{};
      }
      if (code == -ERANGE || code == -ENOENT) throw UnitConflict();
      if (code < 0) failed(object, code);
      remember(object, request, state);
      return state;
    }
    if (!accept(object, request, code, state)) continue;
    return state;
  }
}

bool Reads::accept(const std::string& object, const OmapRequest& request, int code, ObjectState& state) {
  if (code == -ENOENT) {
    state = ObjectState{};
    seen_[object] = ObjectState{};
    remember(object, request, state);
    return true;
  }
  if (code < 0) failed(object, code);
  if (!state.lock().empty()) {
    objects_.resolve(object, state.lock(), true);
    return false;
  }
  ObjectState kept = state;
  kept.omap.clear();
  seen_[object] = std::move(kept);
  remember(object, request, state);
  return true;
}

void Reads::loadTogether(const std::map<std::string, std::set<std::string>>& wanted) {
  std::vector<std::pair<std::string, OmapRequest>> first;
  for (const auto& [object, keys] : wanted) {
    if (!seen_.count(object)) first.emplace_back(object, keys.empty() ? OmapRequest{} : keysRequest(keys));
  }
  if (first.size() > 1) {
    std::vector<ObjectState> states;
    std::vector<int> codes;
    objects_.readMany(first, states, codes);
    // A locked one is read again on its own, below, once its lock is resolved.
    for (std::size_t i = 0; i < first.size(); ++i) accept(first[i].first, first[i].second, codes[i], states[i]);
  }
  for (const auto& [object, keys] : wanted) load(object, keys);
}

void Reads::remember(const std::string& object, const OmapRequest& request, const ObjectState& state) {
  auto& values = values_[object];
  for (const auto& [key, value] : state.omap) values.emplace(key, value);
  if (request.kind == OmapRequest::Keys) {
    for (const std::string& key : request.keys) values.emplace(key, std::nullopt);
  }
}

std::map<std::string, std::optional<std::string>> Reads::committedValues(const std::string& object,
                                                                         const std::set<std::string>& keys) {
  std::set<std::string> unread;
  for (const std::string& key : keys) {
    if (!values_[object].count(key)) unread.insert(key);
  }
  if (!unread.empty()) unitRead(object, keysRequest(unread));
  std::map<std::string, std::optional<std::string>> found;
  for (const std::string& key : keys) found[key] = values_[object].at(key);
  return found;
}

void Reads::overlay(const std::string& object, ObjectState& state, const OmapRequest& request) const {
  if (!writes_) return;
  const auto written = writes_->find(object);
  if (written == writes_->end()) return;
  for (const auto& [name, value] : written->second.xattrs) state.xattrs[name] = value;
  if (!written->second.xattrs.empty()) state.exists = true;
  // A page that goes on ends at its last stored key: a written key past it
  // comes with the page it falls in.
  const bool bounded = request.kind == OmapRequest::Page && state.more;
  const auto apply = [&](const std::string& key, const std::optional<std::string>& value) {
    state.exists = true;
    if (value) {
      state.omap[key] = *value;
    } else {
      state.omap.erase(key);
    }
  };
  if (request.kind == OmapRequest::Keys) {
    // The keys asked for, looked up: a batch asks one key at a time of an
    // object it writes a thousand keys of.
    for (const std::string& key : request.keys) {
      const auto found = written->second.omap.find(key);
      if (found != written->second.omap.end()) apply(key, found->second);
    }
    return;
  }
  for (const auto& [key, value] : written->second.omap) {
    if (bounded && key > state.lastStored) continue;
    const bool asked = request.kind == OmapRequest::Page && beginsWith(key, request.prefix) &&
                       (request.withEmpty || key > request.after);
    if (!asked) continue;
    apply(key, value);
  }
}

ObjectState Reads::load(const std::string& object, const std::set<std::string>& keys) {
  OmapRequest request = keys.empty() ? OmapRequest{} : keysRequest(keys);
  const auto seen = seen_.find(object);
  if (seen == seen_.end()) {
    ObjectState state = unitRead(object, request);
    overlay(object, state, request);
    return state;
  }
  if (keys.empty()) {
    // Its xattrs as first read: the commit guards that version, so reading
    // them again (a round trip a row of a batch) could only fail sooner.
    ObjectState state = seen->second;
    overlay(object, state, request);
    return state;
  }
  // Read before: its xattrs are those seen (the commit guards their
  // version), and only keys not read yet cost a round trip.
  std::map<std::string, std::optional<std::string>>& known = values_[object];
  std::set<std::string> missing;
  for (const std::string& key : keys) {
    if (!known.count(key)) missing.insert(key);
  }
  if (!missing.empty() && seen->second.exists) unitRead(object, keysRequest(missing));
  ObjectState state = seen->second;
  for (const std::string& key : keys) {
    const auto found = known.find(key);
    if (found != known.end() && found->second) state.omap[key] = *found->second;
  }
  overlay(object, state, request);
  return state;
}

ObjectState Reads::loadPage(const std::string& object, uint64_t most) {
  const OmapRequest request = pageRequest(std::nullopt, "", most);
  ObjectState state = unitRead(object, request);
  overlay(object, state, request);
  return state;
}

void Reads::recheckCatalog() {
  std::vector<std::string> catalog;
  for (const auto& [object, state] : seen_) {
    if (isCatalogObject(object)) catalog.push_back(object);
  }
  for (const std::string& object : catalog) unitRead(object, OmapRequest{});
}

ObjectState Reads::readCatalog(const std::string& object, const OmapRequest& request) {
  if (mode_ == Mode::Unit) {
    ObjectState state = unitRead(object, request);
    overlay(object, state, request);
    return state;
  }
  for (;;) {
    ObjectState state;
    const int code = objects_.read(object, request, state);
    if (code == -ENOENT) return ObjectState{};
    if (code < 0) failed(object, code);
    // A pending unit's object holds what was committed before it.
    if (state.lock().empty() || !objects_.resolve(object, state.lock(), false)) return state;
  }
}

Reads::Cut& Reads::cut(int64_t tableId) {
  const auto found = cuts_.find(tableId);
  if (found != cuts_.end()) return found->second;
  const std::string object = tableObject(tableId);
  for (;;) {
    ObjectState state;
    const int code = objects_.read(object, OmapRequest{}, state);
    Cut table;
    if (code == 0 && !state.lock().empty()) {
      objects_.resolve(object, state.lock(), true);
      continue;
    }
    if (code < 0 && code != -ENOENT) failed(object, code);
    table.exists = code == 0 && !state.xattr("shards").empty();
    table.change = state.number("change");
    table.dropped = state.number("dropped") != 0;
    table.shards = static_cast<std::size_t>(state.number("shards"));
    table.rows = state.number("rows");
    return cuts_[tableId] = table;
  }
}

ObjectState Reads::readData(int64_t tableId, const std::string& object, OmapRequest request) {
  if (mode_ == Mode::Unit && request.kind == OmapRequest::Keys) return load(object, request.keys);
  if (mode_ == Mode::Unit) {
    ObjectState state = unitRead(object, request);
    overlay(object, state, request);
    return state;
  }
  int raced = 0;
  for (;;) {
    Cut& table = cut(tableId);
    const auto known = versions_.find(object);
    request.version.reset();
    // An object that keeps changing between the two ops is read in one.
    request.priors = raced >= 3;
    ObjectState state;
    const int code = objects_.read(object, request, state);
    // Rolled forward past the cut (a locked object too: a unit after the
    // cut may have rolled it forward before a later one locked it): read
    // through the prior records, each read of it on its own, the records
    // fetched for it alone (changed since: read again).
    bool past = code == -ENOENT && known != versions_.end();
    if (code == 0 && state.number("stamp") > table.change) {
      const int priors = request.priors ? 0 : objects_.readPriors(object, state.version, state);
      if (priors == -ERANGE || priors == -ENOENT) {
        ++raced;
        continue;
      }
      if (priors < 0) failed(object, priors);
      past = !readAtCut(state, table.change, request);
    }
    if (past) {
      if (table.told) {
        throw StoreUnavailable("the table changed while it was read; read it again");
      }
      // Nothing of the table went to the work yet: a later cut serves as well.
      cuts_.erase(tableId);
      const std::string prefix = tableObject(tableId) + ".";
      for (auto at = versions_.begin(); at != versions_.end();) {
        at = beginsWith(at->first, prefix) ? versions_.erase(at) : std::next(at);
      }
      continue;
    }
    if (code < 0 && code != -ENOENT) failed(object, code);
    if (code == 0) versions_[object] = state.version;
    table.told = true;
    return state;
  }
}

ObjectState Reads::readWhole(int64_t tableId, const std::string& object, const std::string& prefix) {
  ObjectState whole;
  std::optional<std::string> after;
  for (;;) {
    const OmapRequest request = pageRequest(after, prefix, kPage);
    ObjectState page = tableId < 0 ? readCatalog(object, request) : readData(tableId, object, request);
    if (!after) {
      whole.exists = page.exists;
      whole.xattrs = page.xattrs;
      whole.version = page.version;
    }
    // A unit's own new keys come with every page: the map keeps them once.
    for (auto& [key, value] : page.omap) whole.omap[key] = std::move(value);
    if (!page.more || page.lastStored.empty()) return whole;
    after = page.lastStored;
  }
}

std::optional<std::string> Reads::namespaceOwner(const std::string& name) {
  const ObjectState state = readCatalog(namespacesObject(), keysRequest({name}));
  const auto found = state.omap.find(name);
  if (found == state.omap.end()) return std::nullopt;
  return found->second;
}

bool Reads::namespaceHasTables(const std::string& name) { return !tableNames(name).empty(); }

std::vector<std::string> Reads::namespacesOf(const std::string& owner) {
  std::vector<std::string> names;
  for (const auto& [name, namespaceOwner] : readWhole(-1, namespacesObject()).omap) {
    if (namespaceOwner == owner) names.push_back(name);
  }
  return names;
}

std::optional<int64_t> Reads::tableId(const std::string& namespaceName, const std::string& tableName) {
  const ObjectState state = readCatalog(tablesObject(namespaceName), keysRequest({tableName}));
  const auto found = state.omap.find(tableName);
  if (found == state.omap.end()) return std::nullopt;
  return std::stoll(found->second);
}

std::vector<std::string> Reads::tableNames(const std::string& namespaceName) {
  std::vector<std::string> names;
  for (const auto& entry : readWhole(-1, tablesObject(namespaceName)).omap) names.push_back(entry.first);
  return names;
}

// The two catalog objects at once, in one round trip. Sent one after the
// other they were no cut of the two either: each answer is the object as
// committed when it was read, and what the table holds is read at the table
// object's cut after (a dropped table is found there).
ReadTransaction::OwnerAndTable Reads::ownerAndTable(const std::string& namespaceName,
                                                    const std::string& tableName) {
  const std::string namespaces = namespacesObject();
  const std::string tables = tablesObject(namespaceName);
  OwnerAndTable found;
  const auto take = [&](const ObjectState& owners, const ObjectState& ids) {
    const auto owner = owners.omap.find(namespaceName);
    if (owner == owners.omap.end()) return;
    found.owner = owner->second;
    const auto id = ids.omap.find(tableName);
    if (id != ids.omap.end()) found.tableId = std::stoll(id->second);
  };
  if (mode_ == Mode::Unit) {
    loadTogether({{namespaces, {namespaceName}}, {tables, {tableName}}});
    take(load(namespaces, {namespaceName}), load(tables, {tableName}));
    return found;
  }
  std::vector<std::pair<std::string, OmapRequest>> reads{{namespaces, keysRequest({namespaceName})},
                                                        {tables, keysRequest({tableName})}};
  std::vector<ObjectState> states;
  std::vector<int> codes;
  objects_.readMany(reads, states, codes);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (codes[i] == -ENOENT) {
      states[i] = ObjectState{};
    } else if (codes[i] < 0) {
      failed(reads[i].first, codes[i]);
    } else if (!states[i].lock().empty() && objects_.resolve(reads[i].first, states[i].lock(), false)) {
      // A finished unit's lock, now gone: read again. A pending unit's
      // object holds what was committed before it.
      states[i] = readCatalog(reads[i].first, reads[i].second);
    }
  }
  take(states[0], states[1]);
  return found;
}

std::optional<std::string> Reads::entityTag(const RowAddress& row) {
  const std::optional<RowRecord> found = find(row);
  if (!found) return std::nullopt;
  return found->etag;
}

namespace {

// A partition object named by a hash holds the partition it was made for.
void checkPartition(const ObjectState& state, const std::string& partition) {
  if (state.exists && !state.xattr("partition").empty() && state.xattr("partition") != partition) {
    throw std::runtime_error("two partitions share one object name; the store cannot tell them apart");
  }
}

}  // namespace

std::optional<RowRecord> Reads::find(const RowAddress& row) {
  Cut table = mode_ == Mode::Unit ? Cut{} : cut(row.tableId);
  if (mode_ == Mode::Unit) {
    const ObjectState state = load(tableObject(row.tableId));
    table.exists = !state.xattr("shards").empty();
    table.dropped = state.number("dropped") != 0;
  }
  if (!table.exists || table.dropped) return std::nullopt;
  const std::string base = partitionObject(row.tableId, row.partition);
  ObjectState state = readData(row.tableId, base, keysRequest({row.rowKey}));
  checkPartition(state, row.partition);
  // A split partition's key may be held by another of its ranges.
  const std::string object = RangeMap::of(state, base).objectFor(row.rowKey);
  if (object != base) state = readData(row.tableId, object, keysRequest({row.rowKey}));
  const auto found = state.omap.find(row.rowKey);
  if (found == state.omap.end()) return std::nullopt;
  StoredRow stored = decodeRow(found->second);
  return RowRecord{row.partition, row.rowKey, std::move(stored.etag), std::move(stored.fieldsJson)};
}

std::map<std::string, int64_t> Reads::partitionCounts(int64_t tableId,
                                                      const std::optional<std::string>& after,
                                                      const std::string& prefix, uint64_t most) {
  std::size_t shards = 0;
  if (mode_ == Mode::Unit) {
    const ObjectState table = load(tableObject(tableId));
    if (table.number("dropped") == 0) shards = static_cast<std::size_t>(table.number("shards"));
  } else {
    const Cut& table = cut(tableId);
    if (table.exists && !table.dropped) shards = table.shards;
  }
  std::map<std::string, int64_t> counts;
  for (std::size_t shard = 0; shard < shards; ++shard) {
    const std::string object = indexShardObject(tableId, shard);
    std::optional<std::string> from = after;
    uint64_t taken = 0;
    for (;;) {
      const uint64_t size = std::min<uint64_t>(kPage, most - taken);
      ObjectState page = readData(tableId, object, pageRequest(from, prefix, size));
      for (const auto& [partition, count] : page.omap) {
        if (!isAfter(partition, after) || !beginsWith(partition, prefix)) continue;
        const int64_t rows = std::stoll(count);
        if (rows > 0) counts[partition] = rows;
        ++taken;
      }
      if (!page.more || page.lastStored.empty() || taken >= most) break;
      from = page.lastStored;
    }
  }
  while (counts.size() > most) counts.erase(std::prev(counts.end()));
  return counts;
}

void Reads::scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) {
  if (query.limit <= 0) return;
  std::vector<std::string> partitions;
  const ScanStart::Position* position = query.start.after ? &*query.start.after : nullptr;
  if (query.partition) {
    partitions.push_back(*query.partition);
  } else {
    for (const auto& entry :
         partitionCounts(query.tableId, std::nullopt, "", std::numeric_limits<uint64_t>::max())) {
      partitions.push_back(entry.first);
    }
  }
  std::unique_ptr<StoredFieldsFilter> evaluator;
  if (!query.filter.filters.empty()) evaluator = std::make_unique<StoredFieldsFilter>(query.filter);
  int64_t skip = query.start.offset;
  int64_t left = query.limit;
  for (const std::string& partition : partitions) {
    if (position && partition < position->partition) continue;
    if (!query.partition) {
      // partitionCounts checked the table; a single partition checks it here.
    } else if (mode_ == Mode::Snapshot) {
      const Cut& table = cut(query.tableId);
      if (!table.exists || table.dropped) return;
    } else {
      const ObjectState table = load(tableObject(query.tableId));
      if (table.xattr("shards").empty() || table.number("dropped") != 0) return;
    }
    const std::string base = partitionObject(query.tableId, partition);
    std::optional<std::string> from;
    if (position && partition == position->partition) from = position->rowKey;
    // What one read asks for: a filtered scan reads pages, an unfiltered one
    // what is left of its page in one op.
    const auto readSize = [&]() -> uint64_t {
      if (evaluator) return kPage;
      const uint64_t wanted = static_cast<uint64_t>(left) + static_cast<uint64_t>(skip);
      return std::max<uint64_t>(1, std::min<uint64_t>(kLargestScanRead, wanted));
    };
    // The rows of one range object after the key, in order; false: stop.
    // first: its first page, read already.
    const auto visitRange = [&](const std::string& object, std::optional<std::string> after,
                                std::optional<ObjectState> first) {
      for (;;) {
        ObjectState page =
            first ? std::move(*first) : readData(query.tableId, object, pageRequest(after, "", readSize()));
        first.reset();
        checkPartition(page, partition);
        for (auto& [rowKey, bytes] : page.omap) {
          if (!isAfter(rowKey, after)) continue;
          StoredRow stored = decodeRow(bytes);
          if (evaluator && !evaluator->passes(stored.fieldsJson)) continue;
          if (skip > 0) {
            --skip;
            continue;
          }
          if (left-- <= 0) return false;
          if (!visit(RowRecord{partition, rowKey, std::move(stored.etag), std::move(stored.fieldsJson)}))
            return false;
        }
        if (!page.more || page.lastStored.empty()) return true;
        after = page.lastStored;
      }
    };
    // The partition object's first page brings its map: one op for a
    // partition of one range, as before splits.
    ObjectState first = readData(query.tableId, base, pageRequest(from, "", readSize()));
    checkPartition(first, partition);
    const RangeMap map = RangeMap::of(first, base);
    if (!map.split()) {
      if (!visitRange(base, from, std::move(first))) return;
      continue;
    }
    for (std::size_t range = 0; range < map.size(); ++range) {
      const std::optional<std::string> high = map.highOf(range);
      // Every key of the range is below its high: none is after from.
      if (from && high && *high <= *from) continue;
      const std::string object = map.objectOf(range);
      std::optional<ObjectState> reuse;
      if (object == base) reuse = first;
      if (!visitRange(object, from, std::move(reuse))) return;
    }
  }
}

std::vector<PartitionRows> Reads::partitions(const PartitionQuery& query) {
  std::vector<PartitionRows> out;
  if (query.limit <= 0) return out;
  for (auto& [partition, rows] :
       partitionCounts(query.tableId, query.after, query.prefix, static_cast<uint64_t>(query.limit))) {
    out.push_back({partition, rows});
  }
  return out;
}

std::vector<PartitionRows> Reads::largestPartitions(int64_t tableId, int64_t limit) {
  std::vector<PartitionRows> out;
  for (auto& [partition, rows] :
       partitionCounts(tableId, std::nullopt, "", std::numeric_limits<uint64_t>::max())) {
    out.push_back({partition, rows});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PartitionRows& a, const PartitionRows& b) { return a.rows > b.rows; });
  if (limit >= 0 && out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

RowCount Reads::countRows(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                          int64_t scanBudget) {
  if (filter.filters.empty()) {
    if (partition) {
      const auto counts = partitionCounts(tableId, std::nullopt, *partition, kPage);
      const auto found = counts.find(*partition);
      return {found == counts.end() ? 0 : found->second, true};
    }
    if (mode_ == Mode::Unit) {
      const ObjectState table = load(tableObject(tableId));
      return {table.number("dropped") != 0 ? 0 : table.number("rows"), true};
    }
    const Cut& table = cut(tableId);
    return {table.exists && !table.dropped ? table.rows : 0, true};
  }
  int64_t count = 0, looked = 0;
  bool whole = true;
  const ScanFilter none;
  const ScanQuery all{tableId, partition, none, ScanStart{}, std::numeric_limits<int64_t>::max()};
  StoredFieldsFilter evaluator(filter);
  scan(all, [&](RowRecord&& row) {
    if (looked == scanBudget) {
      whole = false;
      return false;
    }
    ++looked;
    if (evaluator.passes(row.fieldsJson)) ++count;
    return true;
  });
  return {count, whole};
}

int64_t Reads::changeCounter(int64_t tableId) {
  if (mode_ == Mode::Unit) return load(tableObject(tableId)).number("change");
  return cut(tableId).change;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
