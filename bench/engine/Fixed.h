// A figure with a fixed number of decimals, for B7's Markdown.
#pragma once

#include <cstdio>
#include <string>

namespace vela {
namespace bench {

inline std::string fixed(double value, int digits = 2) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return buffer;
}

}  // namespace bench
}  // namespace vela
