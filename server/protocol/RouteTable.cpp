#include "protocol/RouteTable.h"

#include <algorithm>

namespace vela {
namespace server {
namespace {

bool isPlaceholder(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

bool isRest(std::string_view segment) {
  return isPlaceholder(segment) && segment[segment.size() - 2] == '*';
}

}  // namespace

std::atomic<bool>& routeMatchCounting() {
  static std::atomic<bool> counting{false};
  return counting;
}

std::atomic<std::uint64_t>& routeMatchCount() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    parts.push_back(
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool matchPattern(const std::vector<std::string_view>& wanted, std::string_view path,
                  Captures& captured) {
  captured.clear();
  std::size_t start = 0;  // of the path's next segment; past its end when none is left
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (start > path.size()) return false;
    if (isRest(wanted[i]) && i + 1 == wanted.size()) {
      // The rest of the path, "/" and all, as one capture of at least one
      // segment (which may be empty: "/explorer/").
      return captured.add(path.substr(start));
    }
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (isPlaceholder(wanted[i])) {
      if (!captured.add(segment)) return false;
    } else if (segment != wanted[i]) {
      return false;
    }
    start = end + 1;
  }
  // Every segment of the path taken, none left over.
  return start == path.size() + 1;
}

}  // namespace server
}  // namespace vela
