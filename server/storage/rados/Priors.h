// Earlier values kept beside the present ones, so that a read at a cut can
// go on past objects that later units rolled forward (docs/decisions/0023,
// "Reads"). Each unit that writes a data object (a partition or range
// object, an index shard) also writes, in the same roll-forward, a record
// in the xattr "prior.<counter % kPriorSlots>": its own counter, the stamp
// the object had before it, and for every omap key it changed the value
// before (or none), with the range map before when it changed that. A
// reader at cut C that finds stamp S > C follows the records from S down to
// a stamp not past C and reads each key as the oldest of them has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {

class Reads;

// One unit's record on one object.
struct PriorRecord {
  int64_t counter = 0;   // the unit's
  int64_t previous = 0;  // the object's stamp before it (0: none)
  bool whole = false;    // false: a gap, its keys not kept
  std::optional<std::string> ranges;  // the range map before ("" none), when the unit changed it
  std::map<std::string, std::optional<std::string>> keys;  // each changed key's value before
};
std::string encodePriorRecord(const PriorRecord& record);
// The xattr that holds the record of the unit with counter.
std::string priorSlot(int64_t counter);

// Units back a reader can go on one object; and the bytes one record may
// take (a larger one is kept as a gap, which a reader cannot pass).
constexpr int64_t kPriorSlots = 8;
constexpr std::size_t kPriorBytes = 64 * 1024;

// Every xattr of a data object (partition, range, index shard) but the
// records: what a read at a cut takes in its op, fetching the records
// (up to kPriorSlots x kPriorBytes) in a second op only when it meets a
// stamp past its cut. A new xattr of a data object belongs here.
const std::vector<std::string>& dataXattrs();

// Adds to writes the record of the unit with counter for object, from what
// the unit read of it (reads, which reads any key written unread).
void keepPriors(Reads& reads, const std::string& object, int64_t counter, ObjectWrites& writes);

// state (read by request) as it was at cut: false when the records do not
// reach back that far.
bool readAtCut(ObjectState& state, int64_t cut, const OmapRequest& request);

}  // namespace rados
}  // namespace server
}  // namespace vela
