// A test VFS over SQLite's default one that can simulate a power cut, as
// SQLite's own crash tests do. Files stay real, but every write, truncation
// and sync of a main database or WAL file is counted, and what a file held
// at its last sync is kept as an undo log (syncs themselves are not passed
// on: the undo log is what makes data durable or not, and the tests stay
// fast). When the armed count runs out, the power is off: that operation and
// every later write, truncation, sync or delete fails and changes nothing.
// restoreAfterCut() then brings each file back to its last synced state,
// or, in the torn mode, also leaves the first half of the last unsynced
// write in place, as a disk that lost power in the middle of a page would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vela {
namespace server {
namespace testing {

class PowerLossVfs {
 public:
  // Registers the VFS "vela-power-loss" (not as the default) on first use.
  static PowerLossVfs& instance();
  static constexpr const char* kName = "vela-power-loss";

  // The power goes off at the operation after `operations` more counted
  // ones (0: the next one).
  void arm(uint64_t operations);
  void disarm();
  bool powerIsOff() const;

  enum class Cut { DropUnsynced, TearLastWrite };
  // With every connection on the files closed: undoes what was not synced,
  // forgets every file's log and turns the power back on.
  void restoreAfterCut(Cut mode);
  // Syncs asked for since the start: how many commits reached the disk.
  uint64_t syncs() const;

 private:
  PowerLossVfs();
};

}  // namespace testing
}  // namespace server
}  // namespace vela
