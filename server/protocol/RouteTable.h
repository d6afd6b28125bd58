// Matching a request's method and path against a table of patterns, the one
// way every part of the server finds what a path means: the service's
// operations, the admin endpoints and the explorer's paths. A pattern is the
// path's segments after the leading "/", where "{name}" takes one segment
// and a last "{name*}" takes the rest (one segment or more). The method "*"
// takes any method. Segments are matched as sent, still percent-encoded;
// whoever reads a captured name decodes it. Finding a path allocates nothing
// (but the "allowed" text of a path the method does not take), so the service's
// router and the metrics' labels both ask it on every request.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {
namespace server {

// The path split at "/": "a/b/" gives "a", "b", "". path has no leading "/".
std::vector<std::string_view> splitPath(std::string_view path);

// The segments a pattern's placeholders took, in order.
class Captures {
 public:
  static constexpr std::size_t kMost = 4;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t i) const { return taken_[i]; }
  const std::string_view* begin() const { return taken_.data(); }
  const std::string_view* end() const { return taken_.data() + size_; }

  void clear() { size_ = 0; }
  // false when the pattern has more placeholders than kMost
  bool add(std::string_view segment) {
    if (size_ == kMost) return false;
    taken_[size_++] = segment;
    return true;
  }

 private:
  std::array<std::string_view, kMost> taken_{};
  std::size_t size_ = 0;
};

// Whether path (no leading "/") has the pattern's shape; the placeholders'
// segments go to captured. wanted: the pattern, split.
bool matchPattern(const std::vector<std::string_view>& wanted, std::string_view path,
                  Captures& captured);

// Every path match any route table has made while counting is on, for the
// test that a request is matched once. Off, a match only reads the flag:
// one counter written by every I/O thread would cost each request more
// than its match.
std::atomic<bool>& routeMatchCounting();
std::atomic<std::uint64_t>& routeMatchCount();

template <class Target>
class RouteTable {
 public:
  struct Entry {
    std::string_view method;
    std::string_view pattern;
    Target target;
    std::vector<std::string_view> wanted = splitPath(pattern);  // split once, not per request
  };

  struct Match {
    enum class Outcome { Matched, UnknownPath, MethodNotAllowed };
    Outcome outcome = Outcome::UnknownPath;
    const Entry* entry = nullptr;         // for Matched
    const Entry* pathEntry = nullptr;     // for MethodNotAllowed: the first entry of the path
    Captures names;                       // the placeholders' segments, for Matched
    std::string allowed;                  // for MethodNotAllowed: "GET, POST"
  };

  RouteTable() = default;
  RouteTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  void add(std::string_view method, std::string_view pattern, Target target) {
    entries_.push_back(Entry{method, pattern, std::move(target)});
  }

  // path: the target's path, with its leading "/" and without the query.
  Match find(std::string_view method, std::string_view path) const {
    if (routeMatchCounting().load(std::memory_order_relaxed)) {
      routeMatchCount().fetch_add(1, std::memory_order_relaxed);
    }
    Match match;
    if (path.empty() || path.front() != '/') return match;
    const std::string_view segments = path.substr(1);
    for (const Entry& entry : entries_) {
      Captures names;
      if (!matchPattern(entry.wanted, segments, names)) continue;
      if (entry.method != "*" && method != entry.method) {
        if (match.allowed.find(entry.method) == std::string::npos) {
          match.allowed += match.allowed.empty() ? "" : ", ";
          match.allowed += entry.method;
        }
        match.outcome = Match::Outcome::MethodNotAllowed;
        if (!match.pathEntry) match.pathEntry = &entry;
        continue;
      }
      match.outcome = Match::Outcome::Matched;
      match.entry = &entry;
      match.pathEntry = &entry;
      match.names = names;
      match.allowed.clear();
      return match;
    }
    return match;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace server
}  // namespace vela
