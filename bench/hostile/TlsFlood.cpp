#include "TlsFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "ProcessUsage.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Open {
  int socket = -1;
  SSL* ssl = nullptr;
};

double residentMiB(pid_t pid) {
  return static_cast<double>(testing::readProcessMemory(pid).residentKiB) / 1024.0;
}

// One connection from source: shaken hands and its request sent, or none.
Open connectOnce(SSL_CTX* context, uint16_t port, int source, const std::string& request) {
  Open open;
  open.socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (open.socket < 0) return {};
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000002u + static_cast<uint32_t>(source));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(open.socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(open.socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(open.socket);
    return {};
  }
  open.ssl = SSL_new(context);
  SSL_set_fd(open.ssl, open.socket);
  SSL_set_tlsext_host_name(open.ssl, "localhost");
  if (SSL_connect(open.ssl) != 1 ||
      SSL_write(open.ssl, request.data(), static_cast<int>(request.size())) <= 0) {
    SSL_free(open.ssl);
    ::close(open.socket);
    return {};
  }
  // The answer, so that the server has finished the exchange and idles.
  char answer[4096];
  if (SSL_read(open.ssl, answer, sizeof answer) <= 0) {
    SSL_free(open.ssl);
    ::close(open.socket);
    return {};
  }
  return open;
}

}  // namespace

TlsFloodResult tlsFlood(const TlsFloodOptions& options) {
  TlsFloodResult result;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  std::string request = "GET /__admin/health HTTP/1.1\r\nHost: localhost\r\n";
  if (!options.authorization.empty()) request += "Authorization: " + options.authorization + "\r\n";
  request += "\r\n";

  const auto deadline = Clock::now() + options.limit;
  result.rssBeforeMiB = residentMiB(options.pid);
  for (std::size_t round = 0; round < options.rounds && Clock::now() < deadline; ++round) {
    std::vector<Open> opened(options.connections);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < opened.size() && Clock::now() < deadline; i = next++) {
          opened[i] = connectOnce(context, options.port,
                                  static_cast<int>(i) % options.sourceAddresses, request);
          if (!opened[i].ssl) ++failed;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    result.rssPeakMiB = std::max(result.rssPeakMiB, residentMiB(options.pid));
    for (Open& open : opened) {
      if (!open.ssl) continue;
      ++result.handshakes;
      SSL_free(open.ssl);
      ::close(open.socket);
    }
    result.failed += failed;
  }
  SSL_CTX_free(context);
  const auto closed = Clock::now();
  for (int second = 0; second <= options.after.count(); second += 5) {
    std::this_thread::sleep_until(closed + std::chrono::seconds(second));
    result.rssAfter.emplace_back(second, residentMiB(options.pid));
  }
  return result;
}

}  // namespace bench
}  // namespace vela
