// A small blocking HTTPS client for the tests of keys over TLS: verifies
// the server against one CA file and a host name, connects from a chosen
// loopback address (the unit of the failed-attempt limit), and keeps its
// connection for as many requests as a test sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace testing {

struct TlsReply {
  unsigned status = 0;
  int code = 0;  // the envelope's, 0 for none
  std::string body;
  std::string retryAfter;       // the Retry-After field, if any
  std::string wwwAuthenticate;  // the WWW-Authenticate field, if any
};

// Fields sent after Host and Authorization, as they are: a name may repeat.
using ExtraFields = std::vector<std::pair<std::string, std::string>>;

struct TlsTarget {
  uint16_t port = 0;
  std::string caFile;
  std::string hostName = "localhost";  // checked against the certificate
  std::string fromAddress = "127.0.0.1";
};

class TlsConnection {
 public:
  // Connects and shakes hands; throws std::runtime_error when either fails.
  explicit TlsConnection(const TlsTarget& target);
  ~TlsConnection();

  // authorization: the whole field value, "" for none.
  TlsReply send(const std::string& method, const std::string& path,
                const std::string& body = "null", const std::string& authorization = "",
                const ExtraFields& extra = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string hostName_;
};

// One request on a connection of its own.
TlsReply sendOverTls(const TlsTarget& target, const std::string& method, const std::string& path,
                     const std::string& body = "null", const std::string& authorization = "",
                     const ExtraFields& extra = {});

}  // namespace testing
}  // namespace vela
