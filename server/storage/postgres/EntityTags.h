// The entity tags of rows written by COPY, which evaluates no expression a
// row: the database's prefix and values of its etag_counter sequence, as
// every other write's tag, but values taken ahead a block at a time and
// shared by the instance's writers. A sequence never gives a value twice,
// so tags stay unique across instances and restarts; values taken and not
// used are skipped, as the sequence's own cache already skips them.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vela {
namespace server {
namespace pg {

class Connection;

class EntityTags {
 public:
  // Values taken a round trip at a time: about eight batches of 1,000.
  static constexpr std::size_t kBlock = 8192;

  explicit EntityTags(std::string prefix) : prefix_(std::move(prefix)) {}

  // What the tags begin with, for statements that make their own.
  const std::string& prefix() const { return prefix_; }

  // count sequence values, fewer than one in kBlock calls taking more on
  // connection (a round trip of its own, inside its transaction: a
  // sequence's values are not given back by a rollback).
  std::vector<int64_t> take(Connection& connection, std::size_t count);

  // The tag of a value into tag (its room reused row to row): the prefix,
  // '-' and the value in lowercase hex, as the statements'
  // $prefix || '-' || to_hex(nextval('etag_counter')).
  void tagOf(int64_t value, std::string& tag) const;

 private:
  const std::string prefix_;
  std::mutex mutex_;
  std::vector<int64_t> values_;  // taken and not yet used, in no order that matters
};

}  // namespace pg
}  // namespace server
}  // namespace vela
