// A partition split by row-key range (docs/decisions/0023, "Splits"). The
// partition object keeps its name and its xattrs (rows, partition, stamp);
// once split it also keeps the map of its ranges in the xattr "ranges":
// each range's lowest key and the object that holds its rows, the
// partition object itself or "<partition object>.r<n>". A range holds the
// keys from its low up to the next range's low. A partition without the
// xattr is one range, held by the partition object, as pools made before
// splits keep theirs. Every range object keeps its own row count in
// "rangeRows" (the partition object's "rows" stays the partition's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {

struct RowRange {
  std::string low;     // the lowest row key the range may hold ("" for the first)
  std::string suffix;  // "" for the partition object, "r<n>" for another
};

class RangeMap {
 public:
  // The map the partition object's state holds (one range when none).
  // std::runtime_error for a map that this code did not write.
  static RangeMap of(const ObjectState& partitionState, const std::string& partitionObject);

  std::string encoded() const;
  bool split() const { return ranges_.size() > 1; }
  std::size_t size() const { return ranges_.size(); }
  const RowRange& at(std::size_t index) const { return ranges_[index]; }
  // The range a row key falls in: the last one whose low is not above it.
  std::size_t find(const std::string& rowKey) const;
  // The low of the range after index; nullopt for the last.
  std::optional<std::string> highOf(std::size_t index) const;
  std::string objectOf(std::size_t index) const;
  std::string objectFor(const std::string& rowKey) const { return objectOf(find(rowKey)); }
  // The index of the range held under suffix; nullopt when none is.
  std::optional<std::size_t> indexOf(const std::string& suffix) const;

  void insert(std::size_t index, RowRange range);
  void setLow(std::size_t index, std::string low) { ranges_[index].low = std::move(low); }

 private:
  std::string base_;
  std::vector<RowRange> ranges_;
};

// The rows a range object holds: "rangeRows", or the partition's "rows"
// while the partition is one range.
int64_t rangeRows(const ObjectState& rangeState, bool partitionSplit);

// Rows past which a range is split: VELA_RADOS_SPLIT_ROWS, else kSplitRows.
constexpr int64_t kSplitRows = 100000;
int64_t splitRows();

}  // namespace rados
}  // namespace server
}  // namespace vela
