// A minimal HTTP service on 127.0.0.1 that answers every request with a
// canned status-200 JSON answer chosen by the request's path (without its
// query). Its answers are made before it starts and never change, so it does
// as little per request as a server can: parse the request, write prepared
// bytes. It isolates the client in the scenarios that measure the library
// against raw cpprestsdk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace bench {

// The answers by path; the fallback answers every other path.
struct AnswerTable {
  std::map<std::string, std::string> bodies;
  std::string fallbackBody = R"({"code":10000})";
};

// One request as the server parsed it, for comparing two clients' bytes.
struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
};

class AnswerServer {
 public:
  // Listening when the constructor returns, on one port of 127.0.0.1 and of
  // the next `extraAddresses` loopback addresses (127.0.0.2, ...) where that
  // port is free; the network runs on `threads` threads of its own. With
  // `record`, every request is kept.
  AnswerServer(const AnswerTable& answers, int threads, bool record, int extraAddresses = 0);
  ~AnswerServer();
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  uint16_t port() const;
  // How many loopback addresses listen, 127.0.0.1 first and in order.
  int addressCount() const;
  // The requests seen so far, and forgets them.
  std::vector<SeenRequest> takeRecorded();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
}  // namespace vela
