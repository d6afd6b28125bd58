// What the service allows per request. The tool keeps within it: a page size
// above the cap would come back short and end a paged read early.
#pragma once

#include <cstdint>

namespace velatable {

// The service numbers pages from 0.
constexpr int32_t kFirstPage = 0;
constexpr int32_t kDefaultPageSize = 100;
constexpr int32_t kMaxPageSize = 1000;
// Rows of one write request.
constexpr int32_t kMaxBatchRows = 1000;

}  // namespace velatable
