// The client side of B7: protocol bodies written once per request, sent on
// keep-alive connections of a raw HTTP client (not the library), and the
// server process's CPU time and memory read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "RawHttpClient.h"

namespace vela {
namespace bench {

using Client = testing::RawHttpClient;

// addRows of rows [first, first + count) into ns/table, partition; throws
// unless the answer is code 10000.
void addBatch(Client& client, const std::string& table, const std::string& partition, int64_t first,
              int64_t count);
// The addRows body of rows [first, first + count) in partition "p".
std::string addRowsBody(int64_t first, int64_t count, const std::string& partition = "p");
// scanRows of one page; sets hasMore, and returns the number of rows when
// countRows (-1 otherwise). Counting is the client's work, a tenth of a
// millisecond for a page of 1,000 rows: timed loops that do not need the
// count leave it out, so that it is not charged to the service.
int64_t scanPage(Client& client, const std::string& table, const std::string& partition,
                 const std::string& filterJson, int64_t page, int64_t pageSize, bool& hasMore,
                 bool countRows = false);
// A filter age >= minAge.
std::string ageAtLeast(int64_t minAge);
void call(Client& client, const std::string& method, const std::string& target,
          const std::string& body = "null");

// Peak resident memory of the process, in MiB.
double peakRssMiB(pid_t pid);
// Starts the peak over from the present resident memory (Linux clear_refs),
// so that a later peak is that of the work in between.
void resetPeakRss(pid_t pid);

}  // namespace bench
}  // namespace vela
