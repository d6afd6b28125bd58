// The loopback addresses on which the answer server listens, handed out in
// turn. A new client per call means a new TCP connection per call, and every
// closed one stays in TIME_WAIT for a minute: at thousands of calls a second
// the 28,000 local ports towards one address fill up and connecting slows
// down. Each measured phase takes a fresh address, so that no phase pays for
// the connections of earlier ones and both sides meet the same conditions.
#pragma once

#include <cstdint>
#include <string>

namespace vela {
namespace bench {

class LoopbackAddresses {
 public:
  LoopbackAddresses(uint16_t port, int count) : port_(port), count_(count > 0 ? count : 1) {}

  // "http://127.0.0.N:PORT", the next address after the last one handed out,
  // back to the first after the last.
  std::string next();

 private:
  uint16_t port_;
  int count_;
  int next_ = 0;
};

}  // namespace bench
}  // namespace vela
