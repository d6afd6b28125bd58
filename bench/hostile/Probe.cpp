#include "Probe.h"

#include <optional>
#include <thread>

#include "RawHttpClient.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// One request on a new connection; false when it is not answered 200 in time.
bool askOnce(uint16_t port, std::chrono::milliseconds deadline) {
  const Clock::time_point end = Clock::now() + deadline;
  try {
    testing::RawHttpClient client(port, deadline);
    client.write(
        "GET /thirdtable/namespace/probe/exist HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Connection: close\r\n\r\n");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    const std::optional<testing::RawResponse> response = client.read(left);
    return response && response->result_int() == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

ProbeResult probe(uint16_t port, std::size_t count, std::chrono::milliseconds interval,
                  std::chrono::milliseconds deadline) {
  ProbeResult result;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const bool answered = askOnce(port, deadline);
    const double millis =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (answered) {
      result.millis.push_back(millis);
    } else {
      ++result.failed;
    }
    std::this_thread::sleep_until(start + interval);
  }
  return result;
}

}  // namespace bench
}  // namespace vela
