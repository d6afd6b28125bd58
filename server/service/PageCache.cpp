/*
 * Keeps the positions in a hash map, beside a list of the same keys in order of use that decides
 * which one to drop. Each map entry holds the iterator of its list node, so a use moves the node
 * to the front without a search. Both containers change together under mutex_, one node for each
 * entry.
 */
#include "service/PageCache.h"

namespace vela {
namespace server {
namespace {

// Length-prefixed, so that no two different loops make the same key.
void appendPart(std::string& key, std::string_view part) {
  // "ab" becomes "2:ab"; without lengths, "a" then "bc" would read the same as "ab" then "c".
  key += std::to_string(part.size());
  key.push_back(':');
  key.append(part.data(), part.size());
}

std::string valueText(const Value& value) {
  switch (typeOf(value)) {
    case ValueType::String:
      return std::get<std::string>(value);
    case ValueType::Long:
      return std::to_string(std::get<int64_t>(value));
    case ValueType::Double:
      return formatDouble(std::get<double>(value));
    case ValueType::Bool:
      return std::get<bool>(value) ? "true" : "false";
  }
  return std::string();
}

}  // namespace

std::string PageCache::keyOf(int64_t tableId, const std::string* partition,
                             const ScanFilter& filter, int64_t pageSize, int64_t page) {
  std::string key = std::to_string(tableId) + "/" + std::to_string(pageSize) + "/" +
                    std::to_string(page) + "/" +
                    std::to_string(static_cast<int>(filter.condition));
  if (partition) appendPart(key, *partition);
  key += partition ? "P" : "T";
  for (const FieldFilter& f : filter.filters) {
    key += std::to_string(static_cast<int>(f.op));
    // The Long 1 and the String "1" have the same text; the type number, 1 against 0, keeps their
    // keys apart.
    key += std::to_string(static_cast<int>(typeOf(f.operand)));
    appendPart(key, f.fieldName);
    appendPart(key, valueText(f.operand));
  }
  return key;
}

std::optional<ScanStart::Position> PageCache::find(const std::string& key, int64_t changeCounter) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(key);
  // An outdated entry stays in place until remember overwrites it or it is dropped by age.
  if (found == entries_.end() || found->second.changeCounter != changeCounter) return std::nullopt;
  // splice moves the node without invalidating iterators, so the stored age stays good.
  ages_.splice(ages_.begin(), ages_, found->second.age);
  return found->second.after;
}

void PageCache::remember(const std::string& key, ScanStart::Position after,
                         int64_t changeCounter) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(key);
  if (found != entries_.end()) {
    found->second.after = std::move(after);
    found->second.changeCounter = changeCounter;
    ages_.splice(ages_.begin(), ages_, found->second.age);
    return;
  }
  if (entries_.size() >= kEntries) {
    // The map entry goes first, while the list still holds the key to erase.
    entries_.erase(ages_.back());
    ages_.pop_back();
  }
  // Pushed before the map insert, so that ages_.begin() is this key's own node.
  ages_.push_front(key);
  entries_.emplace(key, Entry{std::move(after), changeCounter, ages_.begin()});
}

}  // namespace server
}  // namespace vela
