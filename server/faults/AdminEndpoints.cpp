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

std::optional<uint64_t> ruleId(std::string_view text) {
  uint64_t id = 0;
  const auto end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, id);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return id;
}

enum class Action { ListFaults, AddFault, ClearFaults, RemoveFault, ReadStats, ResetStats };

const RouteTable<Action>& actions() {
  static const RouteTable<Action> table{
      {"GET", "__admin/faults", Action::ListFaults},
      {"POST", "__admin/faults", Action::AddFault},
      {"DELETE", "__admin/faults", Action::ClearFaults},
      // One waiting rule, by the id its addition answered.
      {"DELETE", "__admin/faults/{id*}", Action::RemoveFault},
      {"GET", "__admin/stats", Action::ReadStats},
      {"DELETE", "__admin/stats", Action::ResetStats},
  };
  return table;
}

}  // namespace

HttpResponse adminAnswer(FaultPlan& plan, AnswerStats& stats, AnswerBudget& answers,
                         const HttpRequest& request) {
  namespace http = boost::beast::http;
  const auto match = actions().find(toStd(request.method_string()), pathOf(toStd(request.target())));
  using Outcome = RouteTable<Action>::Match::Outcome;
  AdminAnswer answer{404, refusalEnvelope(ResultCode::BadRequest, "no such path")};
  try {
    if (match.outcome == Outcome::MethodNotAllowed) {
      answer = {405, refusalEnvelope(ResultCode::BadRequest, "the path takes " + match.allowed)};
    } else if (match.outcome == Outcome::Matched) {
      switch (match.entry->target) {
        case Action::ListFaults: {
          const AnswerBudget::Reservation room = answers.reserve(limits::kAnswerBytes);
          if (!room) {
            answer = {503, refusalEnvelope(ResultCode::TooLarge, noAnswerRoomMessage(answers))};
            break;
          }
          answer = ok(plan.listJson());
          break;
        }
        case Action::AddFault: {
          const uint64_t id = plan.add(parseFaultRule(request.body()));
          answer = ok(JsonWriter()
                          .beginObject()
                          .key("id")
                          .integer(static_cast<int64_t>(id))
                          .endObject()
                          .take());
          break;
        }
        case Action::ClearFaults:
          plan.clear();
          answer = ok("null");
          break;
        case Action::RemoveFault:
          if (const std::optional<uint64_t> id = ruleId(match.names[0]); id && plan.remove(*id)) {
            answer = ok("null");
          } else {
            answer = {404,
                      refusalEnvelope(ResultCode::BadRequest, "no waiting fault rule has that id")};
          }
          break;
        case Action::ReadStats:
          answer = ok(stats.json());
          break;
        case Action::ResetStats:
          stats.reset();
          answer = ok("null");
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
  if (match.outcome == Outcome::MethodNotAllowed) response.set(http::field::allow, match.allowed);
  return response;
}

}  // namespace server
}  // namespace vela
