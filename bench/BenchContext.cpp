/*
 * Takes one step in the address rotation for both clients, so they connect to the same endpoint.
 */
#include "BenchContext.h"

#include "HostSetup.h"
#include "Workload.h"

namespace vela {
namespace bench {

RawClient BenchContext::freshPair() {
  const std::string address = addresses.next();
  // Widening char by char is enough because the address is plain ASCII.
  pointLibraryAt(std::u16string(address.begin(), address.end()));
  return RawClient(address, kOwner);
}

}  // namespace bench
}  // namespace vela
