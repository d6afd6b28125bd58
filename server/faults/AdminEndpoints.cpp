#include "faults/AdminEndpoints.h"

#include <boost/beast/http/field.hpp>
#include <charconv>
#include <optional>

#include "http/JsonResponse.h"
#include "protocol/Envelope.h"
#include "protocol/JsonWriter.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace {

constexpr std::string_view kPrefix = "/__admin/";

struct AdminAnswer {
  unsigned status;
  std::string body;
  const char* allow = "";
};

AdminAnswer ok(std::string_view dataJson) { return {200, successEnvelope(dataJson)}; }

AdminAnswer notAllowed(const char* allow) {
  return {405, refusalEnvelope(ResultCode::BadRequest, std::string("the path takes ") + allow),
          allow};
}

std::optional<uint64_t> ruleId(std::string_view text) {
  uint64_t id = 0;
  const auto end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, id);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return id;
}

}  // namespace

bool AdminEndpoints::isAdminPath(std::string_view path) {
  return path.substr(0, kPrefix.size()) == kPrefix;
}

HttpResponse AdminEndpoints::handle(const HttpRequest& request) {
  namespace http = boost::beast::http;
  const std::string_view target = toStd(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  const std::string_view name = path.substr(kPrefix.size());
  const http::verb method = request.method();
  AdminAnswer answer{404, refusalEnvelope(ResultCode::BadRequest, "no such path")};
  try {
    if (name == "health") {
      answer = method == http::verb::get ? ok(R"({"status":"ok"})") : notAllowed("GET");
    } else if (name == "faults") {
      if (method == http::verb::get) {
        answer = ok(plan_.listJson());
      } else if (method == http::verb::post) {
        const std::optional<uint64_t> id = plan_.add(parseFaultRule(request.body()));
        if (!id)
          throw tooLarge("the plan already holds " + std::to_string(FaultPlan::kMaxRules) +
                         " faults");
        answer = ok(JsonWriter()
                        .beginObject()
                        .key("id")
                        .integer(static_cast<int64_t>(*id))
                        .endObject()
                        .take());
      } else if (method == http::verb::delete_) {
        plan_.clear();
        answer = ok("null");
      } else {
        answer = notAllowed("GET, POST, DELETE");
      }
    } else if (name.substr(0, 7) == "faults/") {
      // One waiting rule, by the id its addition answered.
      if (method != http::verb::delete_) {
        answer = notAllowed("DELETE");
      } else if (const std::optional<uint64_t> id = ruleId(name.substr(7)); id && plan_.remove(*id)) {
        answer = ok("null");
      } else {
        answer = {404, refusalEnvelope(ResultCode::BadRequest, "no waiting fault rule has that id")};
      }
    } else if (name == "stats") {
      if (method == http::verb::get) {
        answer = ok(stats_.json());
      } else if (method == http::verb::delete_) {
        stats_.reset();
        answer = ok("null");
      } else {
        answer = notAllowed("GET, DELETE");
      }
    }
  } catch (const ServiceError& error) {
    answer = {200, refusalEnvelope(error.code(), error.what())};
  } catch (const std::exception& error) {
    answer = {500, refusalEnvelope(ResultCode::InternalError, error.what())};
  }
  HttpResponse response =
      jsonResponse(answer.status, std::move(answer.body), request.version(), request.keep_alive());
  if (*answer.allow) response.set(http::field::allow, answer.allow);
  return response;
}

}  // namespace server
}  // namespace vela
