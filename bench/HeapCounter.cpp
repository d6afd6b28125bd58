// The replaced global allocation functions: malloc underneath, with the usable
// size of every block added on allocation and subtracted on release.
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace vela {
namespace bench {
namespace {

// The figures cover only what happens while counting is on; switching it off or on resets none of
// them.
struct Counters {
  std::atomic<bool> on{false};
  std::atomic<int64_t> current{0};
  std::atomic<int64_t> peak{0};
  std::atomic<int64_t> allocations{0};
};

// Constant-initialised, so usable from the first allocation of the process.
Counters& counters() {
  static Counters instance;
  return instance;
}

void* allocate(size_t size) noexcept {
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  Counters& c = counters();
  // Relaxed order is enough, since the counters guard no other data.
  if (c.on.load(std::memory_order_relaxed)) {
    c.allocations.fetch_add(1, std::memory_order_relaxed);
    // The usable size can exceed the requested one. release() asks the same function, so a block
    // adds and subtracts the same amount.
    const int64_t bytes = static_cast<int64_t>(malloc_usable_size(block));
    // fetch_add returns the old value, hence the second addition: 100 in use plus a 24-byte block
    // gives 124.
    const int64_t now = c.current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = c.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends when this thread has raised the peak or
    // another has already set it at least as high.
    while (now > seen && !c.peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  Counters& c = counters();
  if (c.on.load(std::memory_order_relaxed)) {
    // The size has to be read before free, after which the block may not be touched.
    c.current.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
  std::free(block);
}

// The loop follows the contract of operator new: the installed handler may free memory, after
// which the allocation is tried again; with no handler it throws.
void* allocateOrThrow(size_t size) {
  for (;;) {
    if (void* block = allocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void HeapCounter::enable(bool on) { counters().on.store(on); }
bool HeapCounter::enabled() { return counters().on.load(); }
int64_t HeapCounter::current() { return counters().current.load(); }
void HeapCounter::resetPeak() { counters().peak.store(counters().current.load()); }
int64_t HeapCounter::peak() { return counters().peak.load(); }
int64_t HeapCounter::allocations() { return counters().allocations.load(); }

}  // namespace bench
}  // namespace vela

// Over-aligned forms are left to the standard library; nothing measured uses
// them.
void* operator new(size_t size) { return vela::bench::allocateOrThrow(size); }
void* operator new[](size_t size) { return vela::bench::allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return vela::bench::allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return vela::bench::allocate(size);
}
// The forms of delete all lead to release(), because blocks from each replaced new come from
// malloc and must go back to free. The size passed to the sized forms is not needed.
void operator delete(void* block) noexcept { vela::bench::release(block); }
void operator delete[](void* block) noexcept { vela::bench::release(block); }
void operator delete(void* block, size_t) noexcept { vela::bench::release(block); }
void operator delete[](void* block, size_t) noexcept { vela::bench::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { vela::bench::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { vela::bench::release(block); }
