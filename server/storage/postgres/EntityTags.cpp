#include "storage/postgres/EntityTags.h"

#include <algorithm>

#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

std::vector<int64_t> EntityTags::take(Connection& connection, std::size_t count) {
  std::vector<int64_t> taken;
  taken.reserve(count);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t now = std::min(count - taken.size(), values_.size());
      taken.insert(taken.end(), values_.end() - static_cast<std::ptrdiff_t>(now), values_.end());
      values_.resize(values_.size() - now);
    }
    if (taken.size() == count) return taken;
    // Outside the lock: the other writers go on with what is left.
    const std::size_t blocks = (count - taken.size() + kBlock - 1) / kBlock;
    const Result fetched =
        connection.run("SELECT nextval('etag_blocks') FROM generate_series(1, $1)",
                       Params().int64(static_cast<int64_t>(blocks)));
    std::vector<int64_t> values;
    values.reserve(static_cast<std::size_t>(fetched.rows()) * kBlock);
    for (int row = 0; row < fetched.rows(); ++row) {
      const int64_t first = fetched.integer(row, 0);
      for (std::size_t i = 0; i < kBlock; ++i) values.push_back(first + static_cast<int64_t>(i));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_.insert(values_.end(), values.begin(), values.end());
  }
}

void EntityTags::tagOf(int64_t value, std::string& tag) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  char hex[16];
  std::size_t at = sizeof hex;
  // to_hex of a bigint writes its two's complement, so the bits as unsigned.
  uint64_t bits = static_cast<uint64_t>(value);
  do {
    hex[--at] = kDigits[bits & 15];
    bits >>= 4;
  } while (bits);
  tag.assign(prefix_);
  tag += '-';
  tag.append(hex + at, sizeof hex - at);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
