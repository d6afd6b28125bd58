// A flood of TLS handshakes: connections that each shake hands, send one
// request with a key and stay open, until as many are open as asked; then
// all close at once. The server's resident memory is sampled before, at the
// peak and for a minute after, to see whether it gives the memory back.
// Bounded in connections and in time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vela {
namespace bench {

struct TlsFloodOptions {
  uint16_t port = 0;
  pid_t pid = 0;                     // the server, for its memory
  std::size_t connections = 6000;    // open at the peak
  std::size_t rounds = 2;            // open all, close all, this often
  int threads = 8;
  int sourceAddresses = 16;          // 127.0.0.2 onwards
  std::string authorization;         // the field's value sent, "" for none
  std::chrono::seconds limit{120};   // the whole flood stops by then
  std::chrono::seconds after{60};    // sampling after the last close
};

struct TlsFloodResult {
  std::size_t handshakes = 0;
  std::size_t failed = 0;
  double rssBeforeMiB = 0;
  double rssPeakMiB = 0;
  // (seconds after the last close, RSS MiB)
  std::vector<std::pair<int, double>> rssAfter;
};

TlsFloodResult tlsFlood(const TlsFloodOptions& options);

}  // namespace bench
}  // namespace vela
