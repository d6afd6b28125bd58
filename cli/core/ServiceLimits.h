// What the service allows per request. The tool keeps within it: a page size
// above the cap would come back short and end a paged read early.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velatable {

// The service numbers pages from 0.
constexpr int32_t kFirstPage = 0;
constexpr int32_t kDefaultPageSize = 100;
constexpr int32_t kMaxPageSize = 1000;
// Rows of one write request.
constexpr int32_t kMaxBatchRows = 1000;
// Bytes of a partition key or row key, and of a field name.
constexpr size_t kMaxKeyBytes = 1024;
constexpr size_t kMaxNameBytes = 256;

}  // namespace velatable
