// Reads beside writes, not hostile: how much a writer keeps of its rate
// beside readers that scan without pause, and how much the readers' p99
// grows beside writers. With reads on the I/O threads a scan starves what
// shares its thread; on a read pool of their own it should not.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vela {
namespace bench {

// Prints writer rows/s alone and beside readers, and reader p99 alone and
// beside writers; each phase lasts span.
int readMix(uint16_t port, std::size_t readers, std::size_t writers,
            std::chrono::milliseconds span);

// clients readers on keep-alive connections for span, each one request at a
// time: getRow of one small row (kind "get") or the filtered page of 100
// that readMix's readers ask (kind "scan"); prints reads/s, p50 and p99.
int readRate(uint16_t port, std::size_t clients, const std::string& kind,
             std::chrono::milliseconds span);

}  // namespace bench
}  // namespace vela
