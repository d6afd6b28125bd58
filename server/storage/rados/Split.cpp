#include "storage/rados/Split.h"

#include <algorithm>

#include "storage/rados/Layout.h"
#include "storage/rados/RangeMap.h"

namespace vela {
namespace server {
namespace rados {
namespace {

struct Pair {
  std::string newer, older;  // the range being filled, the one it takes from
  int64_t target = 0;        // rows the newer one is to hold
};

std::string encodePair(const Pair& pair) {
  return encodeTexts({pair.newer, pair.older, std::to_string(pair.target)});
}

std::optional<Pair> decodePair(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::vector<std::string> texts = decodeTexts(bytes);
  if (texts.size() != 3) throw std::runtime_error("a split of an unknown form");
  return Pair{texts[0], texts[1], std::stoll(texts[2])};
}

}  // namespace

int64_t splitStepRows(int64_t threshold) { return std::max<int64_t>(1, std::min<int64_t>(500, threshold / 4)); }

SplitStep splitStep(Reads& reads, Reads::Writes& writes, int64_t tableId, const std::string& partition,
                    int64_t threshold) {
  SplitStep step;
  const std::string base = partitionObject(tableId, partition);
  const ObjectState baseState = reads.load(base);
  if (!baseState.exists) return step;
  RangeMap map = RangeMap::of(baseState, base);
  const std::optional<Pair> pair = decodePair(baseState.xattr("split"));
  const auto baseWrites = [&]() -> ObjectWrites& { return writes[base]; };

  if (!pair) {
    setUnitKind("split-start");
    for (std::size_t i = 0; i < map.size(); ++i) {
      const std::string object = map.objectOf(i);
      const int64_t rows = rangeRows(object == base ? baseState : reads.load(object), map.split());
      if (rows <= threshold) continue;
      // A start whose unit was aborted may have left its object, empty (a
      // lock makes the object it guards): the next number then.
      int64_t drawn = baseState.number("nextRange") + 1;
      while (reads.load(base + ".r" + std::to_string(drawn)).exists) ++drawn;
      const Pair made{"r" + std::to_string(drawn), map.at(i).suffix, rows / 2};
      const std::string newer = base + "." + made.newer;
      if (!map.split()) baseWrites().xattrs["rangeRows"] = std::to_string(rows);
      map.insert(i, {map.at(i).low, made.newer});
      baseWrites().xattrs["ranges"] = map.encoded();
      baseWrites().xattrs["nextRange"] = std::to_string(drawn);
      baseWrites().xattrs["split"] = encodePair(made);
      writes[newer].xattrs["rangeRows"] = "0";
      writes[newer].xattrs["partition"] = partition;
      step.written = {base, newer};
      step.more = true;
      return step;
    }
    return step;
  }

  const std::optional<std::size_t> newerAt = map.indexOf(pair->newer);
  const std::optional<std::size_t> olderAt = map.indexOf(pair->older);
  const auto end = [&] {
    setUnitKind("split-end");
    baseWrites().xattrs["split"] = std::string();
    step.written = {base};
    step.more = true;  // another range may be past the threshold
    return step;
  };
  if (!newerAt || !olderAt || *olderAt != *newerAt + 1) return end();
  const std::string newer = map.objectOf(*newerAt), older = map.objectOf(*olderAt);
  const ObjectState newerState = reads.load(newer);
  const ObjectState olderState = older == base ? baseState : reads.load(older);
  const int64_t newerRows = newerState.number("rangeRows"), olderRows = olderState.number("rangeRows");
  if (newerRows >= pair->target || olderRows <= newerRows) return end();

  setUnitKind("split-move");
  const int64_t most = std::min(splitStepRows(threshold), pair->target - newerRows);
  const ObjectState page = reads.loadPage(older, static_cast<uint64_t>(most));
  if (page.omap.empty()) return end();
  for (const auto& [key, value] : page.omap) {
    writes[older].omap[key] = std::nullopt;
    writes[newer].omap[key] = value;
  }
  const int64_t moved = static_cast<int64_t>(page.omap.size());
  // The newer range now ends just past the last key moved.
  map.setLow(*olderAt, page.omap.rbegin()->first + '\0');
  baseWrites().xattrs["ranges"] = map.encoded();
  writes[newer].xattrs["rangeRows"] = std::to_string(newerRows + moved);
  writes[older].xattrs["rangeRows"] = std::to_string(olderRows - moved);
  step.written = {base, newer, older};
  step.more = true;
  return step;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
