#include "http/AccessLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "http/JsonResponse.h"
#include "http/KeyFields.h"

namespace vela {
namespace server {
namespace {

std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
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
  if (!file_) {
    throw std::runtime_error("cannot open the access log " + destination + ": " +
                             std::strerror(errno));
  }
}

AccessLog::~AccessLog() {
  if (owned_) std::fclose(file_);
}

void AccessLog::record(std::string_view method, std::string_view target, unsigned status,
                       std::string_view body, std::chrono::microseconds took,
                       std::string_view keyId) {
  const int code = envelopeCode(body);
  std::string line = utcNow();
  line.append(" ").append(method.empty() ? "-" : method);
  line.append(" ").append(target.empty() ? "-" : maskOwners(target));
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

std::string maskOwners(std::string_view target) {
  const std::size_t questionMark = target.find('?');
  if (questionMark == std::string_view::npos) return std::string(target);
  std::string masked(target.substr(0, questionMark + 1));
  std::string_view query = target.substr(questionMark + 1);
  bool first = true;
  while (true) {
    const std::size_t ampersand = query.find('&');
    const std::string_view parameter = query.substr(0, ampersand);
    if (!first) masked.push_back('&');
    first = false;
    const std::string_view name = parameter.substr(0, parameter.find('='));
    masked.append(name == "owner" ? "owner=*" : parameter);
    if (ampersand == std::string_view::npos) break;
    query.remove_prefix(ampersand + 1);
  }
  return masked;
}

void AccessLoggingHandler::handle(HttpRequest request, Respond respond) {
  const auto start = std::chrono::steady_clock::now();
  std::string method(toStd(request.method_string()));
  std::string target(toStd(request.target()));
  std::string keyId(toStd(request[kKeyIdField]));
  inner_.handle(std::move(request), [this, start, method = std::move(method),
                                     target = std::move(target), keyId = std::move(keyId),
                                     respond = std::move(respond)](HttpResponse response) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    log_.record(method, target, response.result_int(), response.body(), took, keyId);
    respond(std::move(response));
  });
}

}  // namespace server
}  // namespace vela
