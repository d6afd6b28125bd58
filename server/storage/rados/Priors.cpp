#include "storage/rados/Priors.h"

#include <map>
#include <optional>
#include <vector>

#include "storage/rados/Layout.h"
#include "storage/rados/Reads.h"

namespace vela {
namespace server {
namespace rados {
namespace {

// Record form: texts [counter, previous stamp, "1" whole or "0" a gap,
// ranges changed ("1" and the map before, "" for none, or "0" and ""),
// then per key: the key, "1" and its value or "0" and ""].
using Record = PriorRecord;

std::string slotName(int64_t counter) { return priorSlot(counter); }

std::string encode(const Record& record) { return encodePriorRecord(record); }

}  // namespace

const std::vector<std::string>& dataXattrs() {
  static const std::vector<std::string> names = {"lock",  "stamp",     "rows",  "partition",
                                                 "ranges", "nextRange", "split", "rangeRows"};
  return names;
}

std::string priorSlot(int64_t counter) { return "prior." + std::to_string(counter % kPriorSlots); }

std::string encodePriorRecord(const PriorRecord& record) {
  std::vector<std::string> texts = {std::to_string(record.counter), std::to_string(record.previous),
                                    record.whole ? "1" : "0", record.ranges ? "1" : "0",
                                    record.ranges.value_or(std::string())};
  for (const auto& [key, value] : record.keys) {
    texts.push_back(key);
    texts.push_back(value ? "1" : "0");
    texts.push_back(value.value_or(std::string()));
  }
  return encodeTexts(texts);
}

namespace {

std::optional<Record> decode(const std::string& bytes) {
  const std::vector<std::string> texts = decodeTexts(bytes);
  if (texts.size() < 5 || (texts.size() - 5) % 3 != 0) throw std::runtime_error("a prior record of an unknown form");
  Record record;
  record.counter = std::stoll(texts[0]);
  record.previous = std::stoll(texts[1]);
  record.whole = texts[2] == "1";
  if (texts[3] == "1") record.ranges = texts[4];
  for (std::size_t i = 5; i < texts.size(); i += 3) {
    record.keys[texts[i]] = texts[i + 1] == "1" ? std::optional<std::string>(texts[i + 2]) : std::nullopt;
  }
  return record;
}

bool beginsWith(const std::string& key, const std::string& prefix) {
  return key.compare(0, prefix.size(), prefix) == 0;
}

// Whether the read of request, which found state, covers key.
bool covers(const OmapRequest& request, const ObjectState& state, const std::string& key) {
  if (request.kind == OmapRequest::Keys) return request.keys.count(key) > 0;
  if (request.kind != OmapRequest::Page || !beginsWith(key, request.prefix)) return false;
  if (!(key > request.after || (request.withEmpty && key.empty()))) return false;
  // A page that goes on covers up to its last key; the next page the rest.
  return !state.more || key <= state.lastStored;
}

}  // namespace

void keepPriors(Reads& reads, const std::string& object, int64_t counter, ObjectWrites& writes) {
  const auto seen = reads.seen().find(object);
  Record record;
  record.counter = counter;
  record.previous = seen != reads.seen().end() && seen->second.exists ? seen->second.number("stamp") : 0;
  record.whole = true;
  if (writes.xattrs.count("ranges")) {
    record.ranges = seen != reads.seen().end() ? seen->second.xattr("ranges") : std::string();
  }
  std::set<std::string> keys;
  for (const auto& entry : writes.omap) keys.insert(entry.first);
  record.keys = reads.committedValues(object, keys);
  std::string bytes = encode(record);
  if (bytes.size() > kPriorBytes) {
    Record gap;
    gap.counter = counter;
    gap.previous = record.previous;
    gap.whole = false;
    bytes = encode(gap);
  }
  writes.xattrs[slotName(counter)] = std::move(bytes);
}

bool readAtCut(ObjectState& state, int64_t cut, const OmapRequest& request) {
  // Newest first, so that the oldest record of a key is applied last.
  std::map<std::string, std::optional<std::string>> atCut;
  std::optional<std::string> ranges;
  for (int64_t stamp = state.number("stamp"); stamp > cut;) {
    const std::string bytes = state.xattr(slotName(stamp));
    if (bytes.empty()) return false;
    const std::optional<Record> record = decode(bytes);
    if (!record || record->counter != stamp || !record->whole || record->previous >= stamp) return false;
    for (const auto& [key, value] : record->keys) atCut[key] = value;
    if (record->ranges) ranges = record->ranges;
    stamp = record->previous;
  }
  for (const auto& [key, value] : atCut) {
    if (!covers(request, state, key)) continue;
    if (value) {
      state.omap[key] = *value;
    } else {
      state.omap.erase(key);
    }
  }
  if (ranges) {
    if (ranges->empty()) {
      state.xattrs.erase("ranges");
    } else {
      state.xattrs["ranges"] = *ranges;
    }
  }
  return true;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
