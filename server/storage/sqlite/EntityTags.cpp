#include "storage/sqlite/EntityTags.h"

#include <charconv>
#include <cstdio>
#include <random>

namespace vela {
namespace server {
namespace {

constexpr char kSelect[] = "SELECT value FROM settings WHERE key = ?1";
constexpr char kUpsert[] =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
    "excluded.value";

std::string hex(uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

EntityTags::EntityTags(Connection& writer) {
  {
    // The block ends this query before the same cached statement is bound again below for the
    // counter.
    Query query = writer.query(kSelect);
    query.bind(1, std::string_view("etag_prefix"));
    if (query.step()) prefix_ = query.text(0);
  }
  if (prefix_.empty()) {
    std::random_device random;
    prefix_ = hex((static_cast<uint64_t>(random()) << 32) | random());
    writer.query(kUpsert).bind(1, std::string_view("etag_prefix")).bind(2, prefix_).run();
  }
  Query query = writer.query(kSelect);
  query.bind(1, std::string_view("etag_counter"));
  if (query.step()) counter_ = std::stoull(query.text(0));
}

std::string EntityTags::next() {
  unsaved_ = true;
  // Made in one piece: the writer makes one a row.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, ++counter_, 16).ptr;
  std::string tag;
  tag.reserve(prefix_.size() + 1 + static_cast<std::size_t>(end - digits));
  tag.append(prefix_).append(1, '-').append(digits, end);
  return tag;
}

void EntityTags::save(Connection& writer) {
  if (!unsaved_) return;
  writer.query(kUpsert)
      .bind(1, std::string_view("etag_counter"))
      .bind(2, std::to_string(counter_))
      .run();
  unsaved_ = false;
}

}  // namespace server
}  // namespace vela
