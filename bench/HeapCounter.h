// Heap use of the whole process, counted by the replaced global operator new
// and delete of this program (HeapCounter.cpp). cpprestsdk's threads allocate
// through the same operators, so the work of one call is seen wherever it
// runs. Counting costs a few relaxed atomic operations per allocation, shared
// by all threads, so the concurrency scenario runs with it off.
#pragma once

#include <cstdint>

namespace vela {
namespace bench {

class HeapCounter {
 public:
  // Switched once, early in main. Blocks allocated before are subtracted when
  // freed; only differences are ever read, so that drift does not matter.
  static void enable(bool on);
  static bool enabled();

  // Bytes in use now (usable sizes of the blocks).
  static int64_t current();
  // Sets the peak to the current use.
  static void resetPeak();
  static int64_t peak();
};

// The extra heap an operation needed at its worst, measured around it on one
// thread while nothing else runs.
class HeapPeakProbe {
 public:
  HeapPeakProbe() : base_(HeapCounter::current()) { HeapCounter::resetPeak(); }
  int64_t extraPeak() const { return HeapCounter::peak() - base_; }

 private:
  int64_t base_;
};

}  // namespace bench
}  // namespace vela
