#include "http/ServiceEndpoint.h"

#include <boost/beast/http/field.hpp>
#include <memory>
#include <utility>

#include "http/JsonResponse.h"
#include "http/KeyFields.h"
#include "http/OnConnectionThread.h"
#include "protocol/Envelope.h"
#include "protocol/Limits.h"
#include "service/RequestIdentity.h"
#include "service/Router.h"

namespace vela {
namespace server {

namespace http = boost::beast::http;

namespace {

HttpResponse toResponse(Answer answer, const HttpRequest& request) {
  HttpResponse response =
      jsonResponse(answer.status, std::move(answer.body), request.version(), request.keep_alive());
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  if (answer.retryAfter != 0) response.set(http::field::retry_after, std::to_string(answer.retryAfter));
  return response;
}

// Every value of the request's identity header, as sent: the service says
// what is wrong with them.
std::vector<std::string> identityHeaders(const HttpRequest& request) {
  std::vector<std::string> values;
  const auto [first, last] = request.equal_range(kIdentityHeader);
  for (auto header = first; header != last; ++header) values.emplace_back(toStd(header->value()));
  return values;
}

// The room a read claims before it is made, by its row's answer size (the
// budget's first claim); 0 for a write, which makes no large answer and is
// answered where it is, as is a request the router refuses.
std::size_t readClaim(const Route& route) {
  if (!route.service || route.service->outcome != RouteResult::Outcome::Matched) return 0;
  if (route.row->access != Access::Read) return 0;
  return firstReadClaim(route.row->answer);
}

}  // namespace

void ServiceEndpoint::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                            Done done) {
  // The service reads the method, target and body as views: the request
  // stays here, in the completion's state, until the answer has come.
  auto held = std::make_shared<Held>();
  held->request = std::move(request);
  held->refused = route.refused;
  if (!route.refused) held->routed = route.service.value_or(RouteResult{});
  // A name or owner not well encoded: the service answers why.
  if (!held->routed) return answerHere(connection, std::move(held), std::move(done));
  held->routed->request.keyOwner = keyOwner(held->request);
  held->routed->request.identityHeaders = identityHeaders(held->request);
  const std::size_t claim = readClaim(route);
  if (claim == 0) return answerHere(connection, std::move(held), std::move(done));
  held->sharer = answerSharer(held->request, *held->routed, withKeys_);
  claimRoom(connection, std::move(held), claim,
            AnswerBudget::Clock::now() + connection.limits().answerWait, std::move(done));
}

void ServiceEndpoint::claimRoom(HttpConnection& connection, std::shared_ptr<Held> held,
                                std::size_t bytes, AnswerBudget::Clock::time_point deadline,
                                Done done) {
  const std::string sharer = held->sharer;
  answers_.claim(connection.stream().get_executor(), sharer, bytes, deadline,
                 [this, &connection, held = std::move(held), deadline,
                  done = std::move(done)](AnswerBudget::Claim room) mutable {
                   if (room) {
                     return answerOnPool(connection, std::move(held), std::move(room), deadline,
                                         std::move(done));
                   }
                   connection.send(jsonResponse(503, refusalEnvelope(ResultCode::TooLarge, noAnswerRoomMessage(answers_)),
                                                held->request.version(), held->request.keep_alive()),
                                   answeredBy::kService, std::move(done));
                 });
}

void ServiceEndpoint::answer(const Held& held, TableService::Done reply) {
  const HttpRequest& view = held.request;
  const std::string_view method = toStd(view.method_string());
  const std::string_view target = toStd(view.target());
  if (held.routed) return service_.answer(*held.routed, method, target, view.body(), std::move(reply));
  service_.answerRefused(held.refused, method, target, std::move(reply));
}

void ServiceEndpoint::answerHere(HttpConnection& connection, std::shared_ptr<Held> held, Done done) {
  const Held& view = *held;
  answer(view, onConnectionThread<Answer>(
                   connection.stream(), [&connection, held = std::move(held),
                                         done = std::move(done)](Answer answer) mutable {
                     connection.send(toResponse(std::move(answer), held->request),
                                     answeredBy::kService, std::move(done));
                   }));
}

void ServiceEndpoint::answerOnPool(HttpConnection& connection, std::shared_ptr<Held> held,
                                   AnswerBudget::Claim room,
                                   AnswerBudget::Clock::time_point deadline, Done done) {
  auto claimed = std::make_shared<AnswerBudget::Claim>(std::move(room));
  auto reply = onConnectionThread<Answer>(
      connection.stream(),
      [this, &connection, held, claimed, deadline, done = std::move(done)](Answer answer) mutable {
        if (claimed->ranOut()) {
          // The answer outgrew its room: claim more, and make it again.
          const std::size_t wanted = claimed->wanted();
          claimed->release();
          return claimRoom(connection, std::move(held), wanted, deadline, std::move(done));
        }
        // The connection holds the answer's own bytes from now on.
        claimed->sent(answer.body.size());
        connection.send(toResponse(std::move(answer), held->request), answeredBy::kService,
                        [claimed, done = std::move(done)](const Outcome& outcome) {
                          claimed->release();
                          done(outcome);
                        });
      });
  reads_.post([this, held = std::move(held), claimed, reply = std::move(reply)]() mutable {
    MeteredReads metered(*claimed);
    answer(*held, std::move(reply));
  });
}

std::optional<std::string> ServiceEndpoint::keyOwner(const HttpRequest& request) const {
  if (!withKeys_) return std::nullopt;
  return keyOwnerOf(request);
}

HttpResponse healthAnswer(const Route&, const HttpRequest& request,
                          const StoreCounters& store) {
  std::string warnings;
  const auto warn = [&](const char* text) {
    warnings += std::string(warnings.empty() ? "\"" : ",\"") + text + "\"";
  };
  if (store.standbyLost.load(std::memory_order_relaxed) == 1) {
    warn("commits are acknowledged by the database's primary alone: its standby is lost");
  }
  if (store.walArchiveFailing.load(std::memory_order_relaxed) == 1) {
    warn("the database fails to archive its WAL");
  }
  Answer answer{200,
                successEnvelope(warnings.empty()
                                    ? std::string(R"({"status":"ok"})")
                                    : R"({"status":"degraded","warnings":[)" + warnings + "]}"),
                {}};
  if (request.method() != http::verb::get) {
    answer = {405, refusalEnvelope(ResultCode::BadRequest, "the path takes GET"), "GET"};
  }
  return toResponse(std::move(answer), request);
}

}  // namespace server
}  // namespace vela
