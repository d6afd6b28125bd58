// The entity tags of rows written by COPY, which evaluates no expression a
// row: the database's prefix and a number, as every other write's tag, but
// the numbers taken ahead a block at a time and shared by the instance's
// writers. A block is one value of the sequence etag_blocks, which counts
// in steps of kBlock from 2^62: its block is that value and the kBlock - 1
// after it, one call for 8,192 tags, where etag_counter (the other writes'
// tags, counting by one from 1) would take 8,192 calls. The two ranges
// never meet, and a sequence never gives a value twice, so tags stay
// unique across instances and restarts; values taken and not used are
// skipped, as a sequence's own cache already skips them. Thread-safe.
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
  // Values a block, and so a round trip: about eight batches of 1,000 (the
  // step of etag_blocks in the schema).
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
