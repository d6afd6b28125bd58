// Reads beside writes, not hostile: how much a writer keeps of its rate
// beside readers that scan without pause, and how much the readers' p99
// grows beside writers. With reads on the I/O threads a scan starves what
// shares its thread; on a read pool of their own it should not.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vela {
namespace bench {

// Prints writer rows/s alone and beside readers, and reader p99 alone and
// beside writers; each phase lasts span.
int readMix(uint16_t port, std::size_t readers, std::size_t writers,
            std::chrono::milliseconds span);

}  // namespace bench
}  // namespace vela
