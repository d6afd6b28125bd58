#include "http/AccessLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "protocol/KeyText.h"
#include "http/JsonResponse.h"
#include "http/KeyFields.h"
#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"

namespace vela {
namespace server {
namespace {

std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the second: 1700000000123 ms leaves 123, and a remainder of 7
  // is printed as 007.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  // Fills the caller's own struct, unlike gmtime, whose shared result other threads could
  // overwrite.
  gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

}  // namespace

AccessLog::AccessLog(const std::string& destination, bool withKeyIds)
    : file_(destination == "-" ? stdout : std::fopen(destination.c_str(), "a")),
      owned_(destination != "-"),
      withKeyIds_(withKeyIds) {
  // Throwing from the constructor means the destructor does not run, so fclose is not reached with
  // a null file.
  if (!file_) {
    throw std::runtime_error("cannot open the access log " + destination + ": " +
                             std::strerror(errno));
  }
}

AccessLog::~AccessLog() {
  // Standard output belongs to the process and stays open.
  if (owned_) std::fclose(file_);
}

void AccessLog::record(std::string_view method, std::string_view target, unsigned status,
                       std::string_view body, std::chrono::microseconds took,
                       std::string_view keyId) {
  const int code = envelopeCode(body);
  std::string line = utcNow();
  line.append(" ").append(method.empty() ? "-" : method);
  line.append(" ").append(loggedTarget(target));
  line.append(" ").append(std::to_string(status));
  line.append(" ").append(code == 0 ? "-" : std::to_string(code));
  line.append(" ").append(std::to_string(body.size()));
  line.append(" ").append(std::to_string(took.count()));
  if (withKeyIds_) line.append(" ").append(keyId.empty() ? "-" : keyId);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string loggedTarget(std::string_view target) {
  if (target.empty()) return "-";
  // Refused, but a key sent in the address stays out of the log: the path
  // alone, or nothing when the path holds it.
  if (holdsKeyText(target)) {
    const std::string_view path = pathOf(target);
    return holdsKeyText(path) ? "-" : std::string(path) + "?*";
  }
  return maskOwners(target);
}

std::string maskOwners(std::string_view target) {
  const std::size_t questionMark = target.find('?');
  if (questionMark == std::string_view::npos) return std::string(target);
  std::string masked(target.substr(0, questionMark + 1));
  bool first = true;
  for (const QueryParameter& parameter : queryParameters(queryOf(target))) {
    if (!first) masked.push_back('&');
    first = false;
    // Compares the decoded name, so a percent-encoded spelling of it is masked too, while the line
    // keeps the spelling as sent. "/t?owner=bob&x=1" becomes "/t?owner=*&x=1".
    if (decodedName(parameter) == kOwnerParameter) {
      masked.append(parameter.name).append("=*");
    } else {
      masked.append(parameter.whole);
    }
  }
  return masked;
}

namespace {

// Writes the line when the endpoint sends its answer.
class LoggedConnection : public ForwardingConnection {
 public:
  // Method, target and key id are copied into strings because the request itself is moved on to
  // the endpoint before the answer exists.
  LoggedConnection(HttpConnection& inner, AccessLog& log, const HttpRequest& request)
      : ForwardingConnection(inner),
        log_(log),
        start_(std::chrono::steady_clock::now()),
        method_(toStd(request.method_string())),
        target_(toStd(request.target())),
        keyId_(toStd(request[kKeyIdField])) {}

  void send(HttpResponse response, std::string_view by, Done done) override {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start_);
    // Comes before the send, which moves the response away together with the body measured here.
    log_.record(method_, target_, response.result_int(), response.body(), took, keyId_);
    inner().send(std::move(response), by, std::move(done));
  }

 private:
  AccessLog& log_;
  std::chrono::steady_clock::time_point start_;
  std::string method_;
  std::string target_;
  std::string keyId_;
};

}  // namespace

void AccessLogLayer::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                           Done done) {
  if (route.scope == Scope::Explorer) {
    return passOn(connection, route, std::move(request), std::move(done));
  }
  // Must be built before the next line moves the request.
  auto logged = std::make_shared<LoggedConnection>(connection, log_, request);
  serveThrough(inner(), std::move(logged), route, std::move(request), std::move(done));
}

}  // namespace server
}  // namespace vela
