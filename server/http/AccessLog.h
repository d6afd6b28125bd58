// The access log of --access-log: one line per exchange, in this order and
// separated by spaces:
//
//   2026-12-24T00:12:03.123Z GET /thirdtable/namespace/ns/tables?owner=* 200 10000 27 153
//
// time (UTC, milliseconds), method, target with the value of every owner
// parameter masked (a target holding a key's text, which is refused, as its
// path and "?*", or "-" when the path holds it), HTTP status, result code ("-" for an answer that is no
// envelope), bytes of the answer's body, microseconds from the request read
// to its answer made. Owners in bodies are never read, so no owner reaches
// the log. With authentication on, one more field ends each line: the id of
// the request's key, "-" for none (never its secret). Thread-safe; each line
// is written and flushed whole.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "http/Exchange.h"

namespace vela {
namespace server {

class AccessLog {
 public:
  // "-" for standard output; otherwise a file appended to, created when
  // missing. Throws std::runtime_error when it cannot be opened.
  explicit AccessLog(const std::string& destination, bool withKeyIds = false);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void record(std::string_view method, std::string_view target, unsigned status,
              std::string_view body, std::chrono::microseconds took, std::string_view keyId = {});

 private:
  std::mutex mutex_;
  std::FILE* file_;
  bool owned_;
  bool withKeyIds_;
};

// target with the value of each owner query parameter replaced by "*".
std::string maskOwners(std::string_view target);
// target as the log writes it: masked, never holding a key, "-" for none.
std::string loggedTarget(std::string_view target);

// The layer that logs every answer its endpoints make, as they make it (a
// fault that later cuts the answer short does not change its line). The
// explorer's own paths are not logged.
class AccessLogLayer : public Layer {
 public:
  AccessLogLayer(Exchange& inner, AccessLog& log) : Layer(inner), log_(log) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  AccessLog& log_;
};

}  // namespace server
}  // namespace vela
