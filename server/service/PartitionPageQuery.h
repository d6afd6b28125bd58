// The query of a partitions request: "after" (a partition name: the page
// starts after it), "prefix" (only names that begin with it) and "limit"
// (partitions at most), each percent-encoded; or "largest" alone (that many
// partitions, those that hold the most rows). Other parameters ("owner") are
// not its business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {

struct PartitionPageRequest {
  std::optional<std::string> after;
  std::string prefix;
  int64_t limit;
  bool largest = false;  // the limit largest partitions, most rows first
};

// nullopt when the query names none of the four: the old form, which
// answers every partition. Throws ServiceError: "bad request" for a value
// that is not well percent-encoded, not valid UTF-8, given twice, (limit,
// largest) not a whole number from 1, or largest beside another of them;
// "too large" for a key longer than keys may be, a limit beyond
// limits::kMaxPartitionPage or largest beyond limits::kMaxLargestPartitions.
std::optional<PartitionPageRequest> parsePartitionPage(std::string_view query);

}  // namespace server
}  // namespace vela
