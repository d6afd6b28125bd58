// Sends an answer's bytes the way a fault script says: whole, in slow
// chunks, or cut short with a FIN or a TCP reset.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <functional>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

struct WirePlan {
  enum class Ending {
    AsAnswered,  // the connection stays open if the answer says keep-alive
    Close,       // FIN after the bytes sent
    Reset,       // RST after the bytes sent
  };

  std::string bytes;                      // the answer as serialised: header, then body
  std::size_t cutAfter = 0;               // how many of the bytes go out; bytes.size() for all
  std::size_t chunkBytes = 0;             // bytes per write; 0 for one write
  std::chrono::milliseconds interval{0};  // pause between chunks
  Ending ending = Ending::AsAnswered;
  bool keepAlive = false;  // for AsAnswered
};

// The response as it goes on the wire, and the length of its header.
struct SerialisedAnswer {
  std::string bytes;
  std::size_t headerBytes = 0;
};
SerialisedAnswer serialise(const HttpResponse& response);

// Writes on the connection's thread and calls done there once, with whether
// the connection may stay open. Each write gets writeTimeout.
void sendOnWire(HttpStream& stream, std::chrono::milliseconds writeTimeout, WirePlan plan,
                std::function<void(bool keepConnection)> done);

}  // namespace server
}  // namespace vela
