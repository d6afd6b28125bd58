#include "auth/AuthLayer.h"

#include <openssl/crypto.h>

#include <boost/beast/http/field.hpp>
#include <memory>

#include "http/JsonResponse.h"
#include "http/KeyFields.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {
namespace auth {
namespace {

namespace http = boost::beast::http;

std::string clientAddress(HttpConnection& connection) {
  boost::system::error_code error;
  const auto endpoint = connection.stream().socket().remote_endpoint(error);
  return error ? std::string("unknown") : endpoint.address().to_string();
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

void AuthLayer::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                      Done done) {
  const auto start = std::chrono::steady_clock::now();
  unmarkKey(request);
  const auto header = request.find(http::field::authorization);
  std::string_view presented;
  if (header != request.end()) presented = toStd(header->value());
  const std::string_view target = toStd(request.target());
  auto verdict = authenticator_.check(toStd(request.method_string()), target,
                                      header != request.end() ? &presented : nullptr,
                                      [&connection] { return clientAddress(connection); });
  // The field's copy of the secret is wiped once checked, so that freed
  // memory does not keep it.
  if (header != request.end()) {
    OPENSSL_cleanse(const_cast<char*>(header->value().data()), header->value().size());
  }
  if (auto* refusal = std::get_if<Refusal>(&verdict)) {
    Answer answer{refusal->status, refusalEnvelope(refusal->code, refusal->message), {}};
    return answerHere(connection, request, std::move(answer), refusal->retryAfter,
                      refusal->keyId, start, std::move(done));
  }
  const std::optional<KeyRecord>& key = std::get<Admitted>(verdict).key;
  request.erase(http::field::authorization);
  if (key && KeyEndpoints::isKeyPath(pathOf(target))) {
    Answer answer =
        keys_.answer(toStd(request.method_string()), pathOf(target), request.body(), *key);
    return answerHere(connection, request, std::move(answer), {}, key->id, start,
                      std::move(done));
  }
  if (key) markKey(request, key->id, key->owner);
  passOn(connection, route, std::move(request), std::move(done));
}

void AuthLayer::answerHere(HttpConnection& connection, const HttpRequest& request, Answer answer,
                           std::chrono::seconds retryAfter, std::string_view keyId,
                           std::chrono::steady_clock::time_point start, Done done) {
  HttpResponse response = jsonResponse(answer.status, std::move(answer.body), request.version(),
                                       request.keep_alive());
  if (answer.status == 401) response.set(http::field::www_authenticate, "Bearer realm=\"velatable\"");
  if (answer.status == 429) response.set(http::field::retry_after, std::to_string(retryAfter.count()));
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  if (log_) {
    log_->record(toStd(request.method_string()), toStd(request.target()), answer.status,
                 response.body(),
                 std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start),
                 keyId);
  }
  connection.send(std::move(response), kAnsweredByAuth, std::move(done));
}

void installAuthentication(RequestChain& chain, Authenticator& authenticator, KeyEndpoints& keys,
                           AccessLog* log) {
  chain.addLayer([&authenticator, &keys, log](Exchange& inner) {
    return std::make_unique<AuthLayer>(inner, authenticator, keys, log);
  });
}

}  // namespace auth
}  // namespace server
}  // namespace vela
