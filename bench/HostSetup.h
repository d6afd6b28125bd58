// The host services the library calls, set up for the benchmarks: the
// service's address, an application object with a fixed owner, and a logger
// that drops its lines. The library still builds every line it logs, which
// is part of its cost.
#pragma once

#include <string>

namespace vela {
namespace bench {

void installHost(const std::u16string& serviceAddress);
void pointLibraryAt(const std::u16string& serviceAddress);

}  // namespace bench
}  // namespace vela
