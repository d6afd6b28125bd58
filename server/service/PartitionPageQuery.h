// The query of a partitions request: "after" (a partition name: the page
// starts after it), "prefix" (only names that begin with it) and "limit"
// (partitions at most), each percent-encoded. Other parameters ("owner")
// are not its business.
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
};

// nullopt when the query names none of the three: the old form, which
// answers every partition. Throws ServiceError: "bad request" for a value
// that is not well percent-encoded, not valid UTF-8, given twice or (limit)
// not a whole number from 1; "too large" for a key longer than keys may be
// or a limit beyond limits::kMaxPartitionPage.
std::optional<PartitionPageRequest> parsePartitionPage(std::string_view query);

}  // namespace server
}  // namespace vela
