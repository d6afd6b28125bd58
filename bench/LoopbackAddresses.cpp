/*
 * Walks through the addresses with a wrapping index.
 */
#include "LoopbackAddresses.h"

namespace vela {
namespace bench {

std::string LoopbackAddresses::next() {
  const int index = next_;
  next_ = (next_ + 1) % count_;
  // Carries into the higher bytes: index 255 gives host 256, which is 127.0.1.0.
  const uint32_t host = 1 + static_cast<uint32_t>(index);  // 127.0.0.1 is index 0
  return "http://127." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF) + ":" +
         std::to_string(port_);
}

}  // namespace bench
}  // namespace vela
