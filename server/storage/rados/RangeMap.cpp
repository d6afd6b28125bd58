#include "storage/rados/RangeMap.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "storage/rados/Layout.h"

namespace vela {
namespace server {
namespace rados {

RangeMap RangeMap::of(const ObjectState& partitionState, const std::string& partitionObject) {
  RangeMap map;
  map.base_ = partitionObject;
  const std::string encoded = partitionState.xattr("ranges");
  if (encoded.empty()) {
    map.ranges_.push_back({std::string(), std::string()});
    return map;
  }
  const std::vector<std::string> texts = decodeTexts(encoded);
  if (texts.empty() || texts.size() % 2 != 0 || !texts[0].empty()) {
    throw std::runtime_error("the range map of " + partitionObject + " is of an unknown form");
  }
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    if (i > 0 && texts[i] < map.ranges_.back().low) {
      throw std::runtime_error("the range map of " + partitionObject + " is out of order");
    }
    map.ranges_.push_back({texts[i], texts[i + 1]});
  }
  return map;
}

std::string RangeMap::encoded() const {
  std::vector<std::string> texts;
  for (const RowRange& range : ranges_) {
    texts.push_back(range.low);
    texts.push_back(range.suffix);
  }
  return encodeTexts(texts);
}

std::size_t RangeMap::find(const std::string& rowKey) const {
  // Ranges of one low (a range being filled is empty at first): the last.
  const auto above = std::upper_bound(ranges_.begin(), ranges_.end(), rowKey,
                                      [](const std::string& key, const RowRange& range) { return key < range.low; });
  return static_cast<std::size_t>(std::distance(ranges_.begin(), above)) - 1;
}

std::optional<std::string> RangeMap::highOf(std::size_t index) const {
  if (index + 1 >= ranges_.size()) return std::nullopt;
  return ranges_[index + 1].low;
}

std::string RangeMap::objectOf(std::size_t index) const {
  const std::string& suffix = ranges_[index].suffix;
  return suffix.empty() ? base_ : base_ + "." + suffix;
}

std::optional<std::size_t> RangeMap::indexOf(const std::string& suffix) const {
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (ranges_[i].suffix == suffix) return i;
  }
  return std::nullopt;
}

void RangeMap::insert(std::size_t index, RowRange range) {
  ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(index), std::move(range));
}

int64_t rangeRows(const ObjectState& rangeState, bool partitionSplit) {
  return rangeState.number(partitionSplit ? "rangeRows" : "rows");
}

int64_t splitRows() {
  const char* text = std::getenv("VELA_RADOS_SPLIT_ROWS");
  const long long rows = text ? std::atoll(text) : 0;
  return rows > 0 ? rows : kSplitRows;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
