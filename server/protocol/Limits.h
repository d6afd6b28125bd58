// The service's limits. A request over one of them is answered with "too
// large" and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "domain/ScanFilter.h"

namespace vela {
namespace server {
namespace limits {

// Whole request body; enforced by the HTTP parser (HTTP 413).
constexpr std::size_t kBodyBytes = 8 * 1024 * 1024;
// Rows of an addRows or updateRows batch; row keys of a deleteRows or getRow.
constexpr std::size_t kRowsPerBatch = 1000;
// Namespace, table and field names, and owners, in UTF-8 bytes.
constexpr std::size_t kNameBytes = 256;
// Partition keys and row keys, in UTF-8 bytes.
constexpr std::size_t kKeyBytes = 1024;

// Field filters of one scan: each is evaluated on every row of the partition.
constexpr std::size_t kFieldFiltersPerScan = kMostFieldFilters;

// The rows of one getRow or scanRows answer, in bytes of JSON: a request
// whose answer would be larger is refused before the answer is built.
constexpr std::size_t kAnswerBytes = 64 * 1024 * 1024;

// Partitions in one answer of the partitions extension, when it is asked
// for a page; a larger limit is refused. The page fits in kAnswerBytes
// whatever its partition keys.
constexpr int64_t kDefaultPartitionPage = 1000;
constexpr int64_t kMaxPartitionPage = 10000;
// Partitions of one answer that asks for the largest: a chart's worth.
constexpr int64_t kMaxLargestPartitions = 100;
// Rows a filtered count looks at before it answers "at least".
constexpr int64_t kCountScanRows = 1000000;

// Scan paging: a page size of 0 asks for the default; larger sizes are capped.
constexpr int64_t kDefaultPageSize = 100;
constexpr int64_t kMaxPageSize = 1000;

}  // namespace limits
}  // namespace server
}  // namespace vela
