#include "protocol/RouteTable.h"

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

bool matchPattern(const std::vector<std::string_view>& wanted,
                  const std::vector<std::string_view>& segments,
                  std::vector<std::string_view>& captured) {
  captured.clear();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (isRest(wanted[i]) && i + 1 == wanted.size()) {
      // The rest of the path, "/" and all, as one capture of at least one
      // segment (which may be empty: "/explorer/").
      if (i >= segments.size()) return false;
      const char* first = segments[i].data();
      const char* last = segments.back().data() + segments.back().size();
      captured.emplace_back(first, static_cast<std::size_t>(last - first));
      return true;
    }
    if (i >= segments.size()) return false;
    if (isPlaceholder(wanted[i])) {
      captured.push_back(segments[i]);
    } else if (segments[i] != wanted[i]) {
      return false;
    }
  }
  return wanted.size() == segments.size();
}

}  // namespace server
}  // namespace vela
