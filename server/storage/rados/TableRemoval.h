// Removing a dropped table's objects (docs/decisions/0023, "Dropped
// tables"). The unit that drops a table puts its id in vela.dropped, in the
// same commit as the catalog entry's removal; the sweeper then removes every
// object named vela.table.<id> or vela.table.<id>.*: its partitions (those
// emptied too, which the index no longer names), its index shards and, last,
// its table object, then takes the id out of the list. An instance that dies
// midway leaves the id listed, and the next sweep, of any instance, goes on
// (a removed object answers -ENOENT, which counts as done). Ids are never
// reused, so no unit writes an object of a dropped table again: a unit that
// read the table before the drop fails its guard on the table object.
#pragma once

#include <rados/librados.hpp>

#include <cstdint>

#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {

// The objects removed; StoreUnavailable as Objects' ops.
int64_t removeDroppedTables(Objects& objects, librados::IoCtx& pool);

}  // namespace rados
}  // namespace server
}  // namespace vela
