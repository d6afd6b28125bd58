// Matching a request's method and path against a table of patterns, the one
// way every part of the server finds what a path means: the service's
// operations, the admin endpoints and the explorer's paths. A pattern is the
// path's segments after the leading "/", where "{name}" takes one segment
// and a last "{name*}" takes the rest (one segment or more). The method "*"
// takes any method. Segments are matched
// as sent, still percent-encoded; whoever reads a captured name decodes it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {
namespace server {

// The path split at "/": "a/b/" gives "a", "b", "". path has no leading "/".
std::vector<std::string_view> splitPath(std::string_view path);

// The segments captured by the pattern's placeholders, in order; false when
// the segments do not have the pattern's shape. wanted: the pattern, split.
bool matchPattern(const std::vector<std::string_view>& wanted,
                  const std::vector<std::string_view>& segments,
                  std::vector<std::string_view>& captured);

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
    std::vector<std::string_view> names;  // the placeholders' segments, for Matched
    std::string allowed;                  // for MethodNotAllowed: "GET, POST"
  };

  RouteTable() = default;
  RouteTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  void add(std::string_view method, std::string_view pattern, Target target) {
    entries_.push_back(Entry{method, pattern, std::move(target)});
  }

  // path: the target's path, with its leading "/" and without the query.
  Match find(std::string_view method, std::string_view path) const {
    Match match;
    if (path.empty() || path.front() != '/') return match;
    const std::vector<std::string_view> segments = splitPath(path.substr(1));
    for (const Entry& entry : entries_) {
      std::vector<std::string_view> names;
      if (!matchPattern(entry.wanted, segments, names)) continue;
      if (entry.method != "*" && method != entry.method) {
        if (match.allowed.find(entry.method) == std::string::npos) {
          match.allowed += match.allowed.empty() ? "" : ", ";
          match.allowed += entry.method;
        }
        match.outcome = Match::Outcome::MethodNotAllowed;
        continue;
      }
      match.outcome = Match::Outcome::Matched;
      match.entry = &entry;
      match.names = std::move(names);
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
