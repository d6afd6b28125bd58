// What the service allows per request (docs/protocol.md). Both APIs, their
// page loops and the command-line tool keep within these: a page size above
// the cap comes back short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vela {
namespace limits {

// Pages are numbered from 0; a page size of 0 asks for the default.
constexpr int32_t kFirstPage = 0;
constexpr int32_t kDefaultPageSize = 100;
constexpr int32_t kMaxPageSize = 1000;
// Rows of one write request, keys of one read or delete.
constexpr int32_t kMaxBatchRows = 1000;
// Bytes of a partition key, row key or entity tag; of a name or an owner.
constexpr std::size_t kMaxKeyBytes = 1024;
constexpr std::size_t kMaxNameBytes = 256;

// The page size the service uses for a requested one.
constexpr int32_t servicePageSize(int32_t requested) {
  if (requested == 0) return kDefaultPageSize;
  return requested > kMaxPageSize ? kMaxPageSize : requested;
}

}  // namespace limits
}  // namespace vela
