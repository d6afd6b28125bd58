// The forms behind splits and reads at a cut, without a cluster: a range
// map sends every key to the one range it falls in (empty ranges of one low
// while a split fills them, keys one byte apart, "" and 0xFF), refuses maps
// this code did not write; an object read at a cut through its prior
// records shows each key as it was at the cut, only within what the read
// covered, and refuses where the records do not reach.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/rados/Layout.h"
#include "storage/rados/Priors.h"
#include "storage/rados/RangeMap.h"

namespace vela {
namespace server {
namespace rados {
namespace {

const std::string kBase = "vela.table.1.part.p";

ObjectState withRanges(const std::vector<std::string>& texts) {
  ObjectState state;
  state.exists = true;
  if (!texts.empty()) state.xattrs["ranges"] = encodeTexts(texts);
  return state;
}

TEST(RadosRangesTest, EveryKeyFallsInTheOneRangeItsLowsSay) {
  const struct {
    const char* what;
    std::vector<std::string> map;  // low, suffix, ...
    std::string key;
    std::string object;
  } cases[] = {
      {"a partition of before splits", {}, "anything", kBase},
      {"a start: the new range before, empty", {"", "r1", "", ""}, "", kBase},
      {"a start, past the low", {"", "r1", "", ""}, "\xFF", kBase},
      {"the last key moved", {"", "r1", std::string("c\0", 2), ""}, "c", kBase + ".r1"},
      {"the key one byte past it", {"", "r1", std::string("c\0", 2), ""}, std::string("c\0", 2), kBase},
      {"the empty key", {"", "r1", std::string("c\0", 2), ""}, "", kBase + ".r1"},
      {"a middle range", {"", "", "g", "r2", "m", "r3"}, "h", kBase + ".r2"},
      {"a low itself", {"", "", "g", "r2", "m", "r3"}, "m", kBase + ".r3"},
      {"just below a low", {"", "", "g", "r2", "m", "r3"}, "lzzz", kBase + ".r2"},
      {"a second split filling before a range", {"", "", "g", "r4", "g", "r2", "m", "r3"}, "h", kBase + ".r2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RangeMap map = RangeMap::of(withRanges(c.map), kBase);
    EXPECT_EQ(map.objectFor(c.key), c.object);
    EXPECT_EQ(map.split(), !c.map.empty());
  }
  const RangeMap map = RangeMap::of(withRanges({"", "", "g", "r2"}), kBase);
  EXPECT_EQ(map.highOf(0), std::optional<std::string>("g"));
  EXPECT_EQ(map.highOf(1), std::nullopt);
}

TEST(RadosRangesTest, AMapOfAnotherFormIsRefused) {
  const std::vector<std::string> refused[] = {
      {"", "", "g"},            // a low without its object
      {"a", "", "g", "r1"},     // a first range that does not start at ""
      {"", "", "m", "r1", "g", "r2"},  // lows out of order
  };
  for (const auto& texts : refused) EXPECT_THROW(RangeMap::of(withRanges(texts), kBase), std::runtime_error);
}

OmapRequest page(const std::string& after, uint64_t max) {
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.after = after;
  request.withEmpty = after.empty();
  request.max = max;
  return request;
}

OmapRequest keys(std::set<std::string> asked) {
  OmapRequest request;
  request.kind = OmapRequest::Keys;
  request.keys = std::move(asked);
  return request;
}

PriorRecord record(int64_t counter, int64_t previous, std::map<std::string, std::optional<std::string>> keys) {
  PriorRecord made;
  made.counter = counter;
  made.previous = previous;
  made.whole = true;
  made.keys = std::move(keys);
  return made;
}

TEST(RadosRangesTest, AnObjectReadAtACutShowsEachKeyAsItWasThen) {
  using Omap = std::map<std::string, std::string>;
  const struct {
    const char* what;
    Omap now;
    int64_t stamp;
    std::vector<PriorRecord> records;
    OmapRequest request;
    bool more;  // the page goes on (after its last key, "k")
    int64_t cut;
    std::optional<Omap> atCut;  // nullopt: refused
  } cases[] = {
      {"nothing past the cut", {{"a", "1"}}, 3, {}, page("", 10), false, 3, Omap{{"a", "1"}}},
      {"a changed key", {{"a", "2"}}, 5, {record(5, 3, {{"a", "1"}})}, page("", 10), false, 4, Omap{{"a", "1"}}},
      {"a key made after the cut", {{"a", "1"}, {"b", "1"}}, 5, {record(5, 3, {{"b", std::nullopt}})},
       page("", 10), false, 3, Omap{{"a", "1"}}},
      {"a key removed after the cut comes back", {{"a", "1"}}, 5, {record(5, 3, {{"b", "old"}})}, page("", 10),
       false, 3, Omap{{"a", "1"}, {"b", "old"}}},
      {"two units past the cut: the older one's value", {{"a", "3"}}, 6,
       {record(6, 5, {{"a", "2"}}), record(5, 3, {{"a", "1"}})}, page("", 10), false, 4, Omap{{"a", "1"}}},
      {"one of two units past the cut", {{"a", "3"}}, 6, {record(6, 5, {{"a", "2"}}), record(5, 3, {{"a", "1"}})},
       page("", 10), false, 5, Omap{{"a", "2"}}},
      {"a removed key past the page's last is the next page's", {{"a", "1"}, {"k", "1"}}, 5,
       {record(5, 3, {{"z", "old"}, {"c", "old"}})}, page("", 2), true, 3,
       Omap{{"a", "1"}, {"c", "old"}, {"k", "1"}}},
      {"a removed key before the page's start is the last page's", {{"m", "1"}}, 5, {record(5, 3, {{"c", "old"}})},
       page("k", 10), false, 3, Omap{{"m", "1"}}},
      {"keys asked for only", {{"a", "2"}}, 5, {record(5, 3, {{"a", "1"}, {"b", "old"}})}, keys({"a"}), false, 3,
       Omap{{"a", "1"}}},
      {"an object made after the cut is empty at it", {{"a", "1"}}, 5, {record(5, 0, {{"a", std::nullopt}})},
       page("", 10), false, 2, Omap{}},
      // Units 5 and 13 share a slot: it holds 13's record, not 5's.
      {"a slot a later unit took", {{"a", "2"}}, 5, {record(13, 12, {{"a", "1"}})}, page("", 10), false, 3,
       std::nullopt},
      {"a gap", {{"a", "2"}}, 5, {PriorRecord{5, 3, false, std::nullopt, {}}}, page("", 10), false, 3, std::nullopt},
      {"a stamp without its record", {{"a", "2"}}, 5, {}, page("", 10), false, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectState state;
    state.exists = true;
    state.omap = c.now;
    state.more = c.more;
    state.lastStored = c.now.empty() ? std::string() : c.now.rbegin()->first;
    state.xattrs["stamp"] = std::to_string(c.stamp);
    for (const PriorRecord& kept : c.records) state.xattrs[priorSlot(kept.counter)] = encodePriorRecord(kept);
    const bool read = readAtCut(state, c.cut, c.request);
    ASSERT_EQ(read, c.atCut.has_value());
    if (read) {
      EXPECT_EQ(state.omap, *c.atCut);
    }
  }
}

TEST(RadosRangesTest, ASplitStepPastTheCutBringsBackTheRangeMapOfTheCut) {
  const std::string before = encodeTexts({"", "r1", "", ""});
  const struct {
    const char* what;
    std::optional<std::string> mapBefore;  // as the record keeps it
    std::optional<std::string> mapAtCut;   // the xattr after the read; nullopt: none
  } cases[] = {
      {"the first split of the partition", std::string(), std::nullopt},
      {"a move of a split", before, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectState state;
    state.exists = true;
    state.xattrs["stamp"] = "5";
    state.xattrs["ranges"] = encodeTexts({"", "r1", "c", ""});
    PriorRecord kept = record(5, 3, {});
    kept.ranges = c.mapBefore;
    state.xattrs[priorSlot(5)] = encodePriorRecord(kept);
    ASSERT_TRUE(readAtCut(state, 4, page("", 10)));
    const auto found = state.xattrs.find("ranges");
    EXPECT_EQ(found == state.xattrs.end() ? std::nullopt : std::optional<std::string>(found->second), c.mapAtCut);
  }
}

}  // namespace
}  // namespace rados
}  // namespace server
}  // namespace vela
