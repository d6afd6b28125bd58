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

// With an error_code, remote_endpoint() does not throw when the peer has already gone. Such
// clients share the address "unknown", and with it one allowance of failed attempts.
std::string clientAddress(HttpConnection& connection) {
  boost::system::error_code error;
  const auto endpoint = connection.stream().socket().remote_endpoint(error);
  return error ? std::string("unknown") : endpoint.address().to_string();
}

HttpResponse refusalAnswer(const HttpRequest& request, const Refusal& refusal) {
  HttpResponse response = jsonResponse(refusal.status, refusalEnvelope(refusal.code, refusal.message),
                                       request.version(), request.keep_alive());
  if (refusal.status == 401) response.set(http::field::www_authenticate, "Bearer realm=\"velatable\"");
  if (refusal.status == 429) {
    response.set(http::field::retry_after, std::to_string(refusal.retryAfter.count()));
  }
  return response;
}

}  // namespace

RequestChain::Admission admitAtHeaders(Authenticator& authenticator, AccessLog* log,
                                       HttpConnection& connection, Route& route,
                                       HttpRequest& header) {
  const auto start = std::chrono::steady_clock::now();
  unmarkKey(header);
  const auto field = header.find(http::field::authorization);
  std::string_view presented;
  if (field != header.end()) presented = toStd(field->value());
  auto verdict = authenticator.check(requestFacts(route), field != header.end() ? &presented : nullptr,
                                     [&connection] { return clientAddress(connection); },
                                     Authenticator::Clock::now(), epochSecondsNow());
  RequestChain::Admission admission;
  // The field's copy of the secret is wiped once checked, so that freed
  // memory does not keep it.
  if (field != header.end()) {
    OPENSSL_cleanse(const_cast<char*>(field->value().data()), field->value().size());
  }
  if (auto* refusal = std::get_if<Refusal>(&verdict)) {
    admission.refusal = refusalAnswer(header, *refusal);
    if (log) {
      log->record(toStd(header.method_string()), toStd(header.target()), refusal->status,
                  admission.refusal->body(),
                  std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start),
                  refusal->keyId);
    }
    return admission;
  }
  header.erase(http::field::authorization);
  route.key = std::move(std::get<Admitted>(verdict).key);
  if (route.key) {
    markKey(header, route.key->id, route.key->owner);
    admission.holder = route.key->id;
  }
  return admission;
}

void AuthLayer::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                      Done done) {
  // Let through at its headers (admitAtHeaders): only the key paths are
  // answered here, so that a new key's secret reaches no traffic view.
  if (!route.key || !KeyEndpoints::isKeyPath(route)) {
    return passOn(connection, route, std::move(request), std::move(done));
  }
  const auto start = std::chrono::steady_clock::now();
  Answer answer = keys_.answer(route, request.body(), *route.key);
  HttpResponse response = jsonResponse(answer.status, std::move(answer.body), request.version(),
                                       request.keep_alive());
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  if (log_) {
    log_->record(toStd(request.method_string()), toStd(request.target()), answer.status,
                 response.body(),
                 std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start),
                 route.key->id);
  }
  connection.send(std::move(response), kAnsweredByAuth, std::move(done));
}

void installAuthentication(RequestChain& chain, Authenticator& authenticator, KeyEndpoints& keys,
                           AccessLog* log) {
  chain.setAdmission([&authenticator, log](HttpConnection& connection, Route& route,
                                            HttpRequest& header) {
    return admitAtHeaders(authenticator, log, connection, route, header);
  });
  chain.addLayer([&keys, log](Exchange& inner) {
    return std::make_unique<AuthLayer>(inner, keys, log);
  });
}

}  // namespace auth
}  // namespace server
}  // namespace vela
