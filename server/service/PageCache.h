// Where the pages of recent scans ended, so that a caller's page loop (page
// 0, 1, 2, … with the same table, partition, filter and page size) starts
// each page where the one before ended instead of counting from the start.
// A position is only used while the table's change counter, read in the
// scan's own read transaction, is the one it was remembered with: any write
// to the table since, by this instance or another, makes the scan count from
// the start again. Answers are therefore exactly those of counting.
//
// Thread-safe; holds at most kEntries positions, forgetting the least
// recently used.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "domain/ScanFilter.h"
#include "storage/Storage.h"

namespace vela {
namespace server {

class PageCache {
 public:
  static constexpr std::size_t kEntries = 1024;

  // What identifies a page loop, page number included.
  static std::string keyOf(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                           int64_t pageSize, int64_t page);

  // The position after which the page of key starts, if one is remembered
  // with this change counter.
  std::optional<ScanStart::Position> find(const std::string& key, int64_t changeCounter);
  void remember(const std::string& key, ScanStart::Position after, int64_t changeCounter);

 private:
  struct Entry {
    ScanStart::Position after;
    int64_t changeCounter;
    std::list<std::string>::iterator age;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> ages_;  // most recently used first
};

}  // namespace server
}  // namespace vela
