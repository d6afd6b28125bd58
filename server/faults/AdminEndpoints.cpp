#include "faults/AdminEndpoints.h"

#include <boost/beast/http/field.hpp>
#include <charconv>
#include <optional>

#include "http/JsonResponse.h"
#include "protocol/Envelope.h"
#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/QueryParameters.h"
#include "protocol/RouteTable.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace {

struct AdminAnswer {
  unsigned status;
  std::string body;
};

AdminAnswer ok(std::string_view dataJson) { return {200, successEnvelope(dataJson)}; }

// Takes the text as a whole decimal number or not at all. "12" gives 12, while an empty text,
// "12x" (parsing stops before the end), "-1" and a number too large for 64 bits give nullopt.
std::optional<uint64_t> ruleId(std::string_view text) {
  uint64_t id = 0;
  const auto end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, id);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return id;
}

}  // namespace

HttpResponse adminAnswer(FaultPlan& plan, AnswerStats& stats, AnswerBudget& answers,
                         const Route& route, const HttpRequest& request) {
  namespace http = boost::beast::http;
  // The other rows of /__admin/ (the keys' with keys off) are no path of these.
  const bool ours = route.row && route.row->part == Part::Faults;
  const bool notAllowed = ours && route.outcome == Route::Outcome::MethodNotAllowed;
  AdminAnswer answer{404, refusalEnvelope(ResultCode::BadRequest, "no such path")};
  try {
    if (notAllowed) {
      answer = {405, refusalEnvelope(ResultCode::BadRequest, "the path takes " + route.allowed)};
    } else if (ours && route.matched()) {
      switch (route.row->operation) {
        case Operation::ListFaults: {
          const AnswerBudget::Reservation room = answers.reserve(limits::kAnswerBytes);
          if (!room) {
            answer = {503, refusalEnvelope(ResultCode::TooLarge, noAnswerRoomMessage(answers))};
            break;
          }
          answer = ok(plan.listJson());
          break;
        }
        case Operation::AddFault: {
          const uint64_t id = plan.add(parseFaultRule(request.body()));
          answer = ok(JsonWriter()
                          .beginObject()
                          .key("id")
                          .integer(static_cast<int64_t>(id))
                          .endObject()
                          .take());
          break;
        }
        case Operation::ClearFaults:
          plan.clear();
          answer = ok("null");
          break;
        case Operation::RemoveFault:
          if (const std::optional<uint64_t> id = ruleId(route.names[0]); id && plan.remove(*id)) {
            answer = ok("null");
          } else {
            answer = {404,
                      refusalEnvelope(ResultCode::BadRequest, "no waiting fault rule has that id")};
          }
          break;
        case Operation::ReadStats:
          answer = ok(stats.json());
          break;
        case Operation::ResetStats:
          stats.reset();
          answer = ok("null");
          break;
        default:
          break;
      }
    }
  } catch (const ServiceError& error) {
    answer = {httpStatusOf(error.code()), refusalEnvelope(error.code(), error.what())};
  } catch (const std::exception& error) {
    answer = {httpStatusOf(ResultCode::InternalError),
              refusalEnvelope(ResultCode::InternalError, error.what())};
  }
  HttpResponse response =
      jsonResponse(answer.status, std::move(answer.body), request.version(), request.keep_alive());
  if (notAllowed) response.set(http::field::allow, route.allowed);
  return response;
}

}  // namespace server
}  // namespace vela
