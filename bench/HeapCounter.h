// Heap use of the whole process, counted by the replaced global operator new
// and delete of this program (HeapCounter.cpp). cpprestsdk's threads allocate
// through the same operators, so the work of one call is seen wherever it
// runs. Counting costs a few atomic operations per allocation, so it is on
// only while heap is measured, never while time is.
#pragma once

#include <cstdint>

namespace vela {
namespace bench {

class HeapCounter {
 public:
  // Blocks allocated while counting was off are subtracted when freed while
  // it is on: only differences over one operation are read, so that drift
  // does not matter.
  static void enable(bool on);
  static bool enabled();

  // Bytes in use now (usable sizes of the blocks).
  static int64_t current();
  // Sets the peak to the current use.
  static void resetPeak();
  static int64_t peak();
  // Allocations made so far.
  static int64_t allocations();
};

// The extra heap an operation needed at its worst, measured around it on one
// thread while nothing else runs.
class HeapPeakProbe {
 public:
  HeapPeakProbe() : base_(HeapCounter::current()), allocations_(HeapCounter::allocations()) {
    HeapCounter::resetPeak();
  }
  int64_t extraPeak() const { return HeapCounter::peak() - base_; }
  int64_t allocations() const { return HeapCounter::allocations() - allocations_; }

 private:
  int64_t base_;
  int64_t allocations_;
};

}  // namespace bench
}  // namespace vela
