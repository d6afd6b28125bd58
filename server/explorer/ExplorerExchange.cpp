/*
 * Splits requests by path and answers or forwards them. Explorer paths go through explorerAnswer
 * to writeWhole and leave no log entry. For the rest, serve copies what the log needs into an
 * entry, lets browserRefusal object, then stamps the request with an id and hands it to the
 * wrapped exchange. When that exchange finishes, the callback looks up the service's answer under
 * the same id, completes the entry and adds it to the log. The log, the answers, the id counter
 * and the policy sit in the ExplorerState passed in by reference, which must outlive pending
 * callbacks.
 */
#include "explorer/ExplorerExchange.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cpprest/json.h>
#include <memory>

#include "explorer/AnswerTap.h"
#include "explorer/Assets.h"
#include "http/JsonResponse.h"
#include "protocol/Envelope.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// Both prefixes end in a slash, so /explorerx is not taken for an explorer path; bare /explorer
// matches neither and is tested by itself.
constexpr std::string_view kAssetPrefix = "/explorer/";
constexpr std::string_view kEndpointPrefix = "/__explorer/";
// Nothing but this service: no other origin for scripts, styles, images,
// connections or frames, no inline script, and no framing by another page.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

// substr clamps its count to the text's length, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Called on each response built here. set replaces a field of the same name, so calling it twice
// does no harm. X-Frame-Options repeats frame-ancestors for browsers that do not know the latter.
void secure(HttpResponse& response) {
  response.set("Content-Security-Policy", kContentSecurityPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set(http::field::cache_control, "no-store");
}

HttpResponse refusal(const HttpRequest& request, unsigned status, ResultCode code,
                     std::string_view message) {
  HttpResponse response = jsonResponse(status, refusalEnvelope(code, message), request.version(),
                                       request.keep_alive());
  secure(response);
  return response;
}

// dataJson goes in as ready JSON text, not as a string to quote: callers with nothing to return
// pass null.
HttpResponse success(const HttpRequest& request, std::string_view dataJson) {
  HttpResponse response =
      jsonResponse(200, successEnvelope(dataJson), request.version(), request.keep_alive());
  secure(response);
  return response;
}

// Returns before the write has ended. The handler's copy of the shared pointer keeps the response
// alive until then, and done runs from the handler.
void writeWhole(HttpStream& stream, HttpResponse answer, Exchange::Done done) {
  // The response must outlive the asynchronous write.
  auto response = std::make_shared<HttpResponse>(std::move(answer));
  http::async_write(stream, *response,
                    [response, done = std::move(done)](boost::beast::error_code error, std::size_t) {
                      // The connection is kept only if the write succeeded and the response itself
                      // allows it.
                      done(!error && response->keep_alive());
                    });
}

// The first parameter that starts with owner= wins. For table=t&owner=ann%20b, the first pass
// drops table=t& and the second decodes the rest to "ann b".
std::optional<std::string> queryOwner(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view parameter = query.substr(0, amp);
    if (startsWith(parameter, "owner=")) return percentDecode(parameter.substr(6));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The check of the first character spares a parse of bodies that cannot be an object starting
// there.
std::optional<std::string> bodyOwner(const std::string& body) {
  if (body.empty() || body.front() != '{') return std::nullopt;
  try {
    const web::json::value parsed = web::json::value::parse(body);
    // False for a missing field and for one that is not a string, so as_string is reached only
    // with a string.
    if (parsed.has_string_field("owner")) return parsed.at("owner").as_string();
  } catch (const std::exception&) {
    // A body the service will refuse: no owner to show.
  }
  return std::nullopt;
}

// Wall clock, for display. It can be set back or forward, so durations are taken from the steady
// Clock instead.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Copies what it needs, so the entry stays valid after the request is moved on; it must run before
// that move.
TrafficEntry describe(const HttpRequest& request) {
  TrafficEntry entry;
  entry.startedMs = nowMs();
  entry.method = std::string(toStd(request.method_string()));
  const std::string_view target = toStd(request.target());
  const std::size_t question = target.find('?');
  // Without a question mark the position is npos, and substr then takes the whole target.
  entry.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) entry.owner = queryOwner(target.substr(question + 1));
  // The query's owner has precedence; the body is parsed only when the query names none.
  if (!entry.owner) entry.owner = bodyOwner(request.body());
  // Only the kept text is cut; requestBytes below still tells the full length.
  entry.request = cutAtCharacter(request.body(), TrafficLog::kBodyBytes);
  entry.requestBytes = request.body().size();
  entry.fromExplorer = request["X-Velatable-Client"] == "explorer";
  return entry;
}

void fillAnswer(TrafficEntry& entry, const ServiceAnswerFacts& facts) {
  entry.status = facts.status;
  entry.code = facts.code;
  entry.message = facts.message;
  entry.answer = facts.body;
  entry.answerBytes = facts.bodyBytes;
}

// Ids start at 1, so the 0 given for a missing parameter lists from the beginning. For after=42
// the loop makes 4, then 4 * 10 + 2 = 42; it stops at the first character that is not a digit.
uint64_t afterOf(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return 0;
  std::string_view query = target.substr(question + 1);
  const std::size_t at = query.find("after=");
  // The match must start the query or follow an ampersand, so hereafter=5 does not count.
  if (at == std::string_view::npos || (at > 0 && query[at - 1] != '&')) return 0;
  uint64_t after = 0;
  for (std::size_t i = at + 6; i < query.size() && query[i] >= '0' && query[i] <= '9'; ++i) {
    after = after * 10 + static_cast<uint64_t>(query[i] - '0');
  }
  return after;
}

}  // namespace

// Expects the path without its query: /explorer?x would not equal /explorer.
bool isExplorerPath(std::string_view path) {
  return path == "/explorer" || startsWith(path, kAssetPrefix) || startsWith(path, kEndpointPrefix);
}

void ExplorerExchange::serve(HttpStream& stream, HttpRequest request, Done done) {
  const Clock::time_point started = Clock::now();
  // Only the explorer stamps exchanges; a client's own stamp would mix up answers.
  request.erase(kExchangeIdHeader);
  // Both views point into the request, so they must not be used once it has been moved.
  const std::string_view target = toStd(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  if (isExplorerPath(path)) {
    return writeWhole(stream, explorerAnswer(request, path), std::move(done));
  }

  TrafficEntry entry = describe(request);
  if (std::optional<std::string> reason = browserRefusal(request, entry.method)) {
    HttpResponse response = refusal(request, 403, ResultCode::Forbidden, *reason);
    entry.answeredBy = "explorer";
    // Reads the response before it is moved into the write below.
    fillAnswer(entry, answerFacts(response.result_int(), response.body()));
    entry.durationUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    state_.traffic.add(std::move(entry));
    return writeWhole(stream, std::move(response), std::move(done));
  }

  // fetch_add returns the value before the increment, so the first exchange gets 1, and concurrent
  // exchanges get different ids.
  const uint64_t id = state_.nextExchangeId.fetch_add(1);
  request.set(kExchangeIdHeader, std::to_string(id));
  // Worked out now because entry is moved into the callback below.
  const bool admin = startsWith(entry.path, "/__admin/");
  // The callback moves entry out when it runs, so it records properly only once; mutable is what
  // permits that move.
  inner_.serve(stream, std::move(request),
               [this, id, admin, started, entry = std::move(entry),
                done = std::move(done)](bool keepConnection) mutable {
                 if (std::optional<ServiceAnswerFacts> facts = state_.answers.take(id)) {
                   entry.answeredBy = "service";
                   fillAnswer(entry, *facts);
                 } else {
                   // No facts under this id means the service did not answer. Status stays 0 and
                   // code stays empty, which the listing shows as null.
                   entry.answeredBy = admin ? "admin" : "fault";
                 }
                 entry.durationUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                        Clock::now() - started)
                                        .count();
                 state_.traffic.add(std::move(entry));
                 done(keepConnection);
               });
}

// Returns the message for a 403, or nothing to let the request pass. The caller builds the
// response and records it.
std::optional<std::string> ExplorerExchange::browserRefusal(const HttpRequest& request,
                                                            std::string_view method) const {
  const std::string_view host = toStd(request[http::field::host]);
  // Only browsers send Sec-Fetch-Site: one under a name that is not this
  // service's is a page that made its own name resolve here.
  if (request.find("Sec-Fetch-Site") != request.end() && !state_.policy.hostAllowed(host)) {
    return "a browser's request for the host " + quoted(host) +
           " is refused: it names neither this service's address nor localhost";
  }
  const auto origin = request.find(http::field::origin);
  // A write without an Origin passes here, as clients other than browsers normally send none;
  // explorerAnswer is stricter.
  if (isStateChanging(method) && origin != request.end() &&
      !state_.policy.sameOrigin(toStd(origin->value()), host)) {
    return "a write from the page at " + quoted(toStd(origin->value())) +
           " is refused: only pages this service served may write through a browser";
  }
  return std::nullopt;
}

// The path must have passed isExplorerPath, since the last branches cut off the endpoint prefix
// without testing for it. Host and Origin are checked before any path is looked at, so a refused
// DELETE never reaches the log.
HttpResponse ExplorerExchange::explorerAnswer(const HttpRequest& request, std::string_view path) {
  const std::string_view host = toStd(request[http::field::host]);
  if (!state_.policy.hostAllowed(host)) {
    return refusal(request, 403, ResultCode::Forbidden,
                   "the Host header " + quoted(host) +
                       " names neither this service's address nor localhost");
  }
  const std::string_view method = toStd(request.method_string());
  if (isStateChanging(method)) {
    const auto origin = request.find(http::field::origin);
    // A missing Origin is refused as well, unlike in browserRefusal.
    if (origin == request.end() || !state_.policy.sameOrigin(toStd(origin->value()), host)) {
      return refusal(request, 403, ResultCode::Forbidden,
                     "the explorer takes changes only from its own page (same-origin Origin header)");
    }
  }
  const bool read = method == "GET" || method == "HEAD";
  // Relative URLs resolve against the last slash, so on a page at /explorer they would lead
  // outside the prefix. Status 308 makes the client repeat the same method.
  if (path == "/explorer") {
    HttpResponse response{http::status::permanent_redirect, request.version()};
    response.set(http::field::location, "/explorer/");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    secure(response);
    return response;
  }
  if (startsWith(path, kAssetPrefix)) {
    if (!read) return refusal(request, 405, ResultCode::BadRequest, "the path takes GET");
    std::string_view name = path.substr(kAssetPrefix.size());
    if (name.empty()) name = "index.html";
    // The name is looked up as it stands in the path, undecoded: /explorer/app.js asks for app.js.
    const Asset* asset = findAsset(name);
    if (asset == nullptr) return refusal(request, 404, ResultCode::BadRequest, "no such path");
    HttpResponse response{http::status::ok, request.version()};
    response.set(http::field::server, "velatable-server");
    response.set(http::field::content_type, std::string(asset->contentType));
    response.keep_alive(request.keep_alive());
    if (method != "HEAD") response.body() = std::string(asset->bytes);
    response.prepare_payload();
    secure(response);
    return response;
  }
  // Neither of the branches above applied, so the path starts with the endpoint prefix.
  const std::string_view name = path.substr(kEndpointPrefix.size());
  if (name == "traffic") {
    if (method == "GET") return success(request, state_.traffic.listJson(afterOf(toStd(request.target()))));
    if (method == "DELETE") {
      state_.traffic.clear();
      return success(request, "null");
    }
    HttpResponse response = refusal(request, 405, ResultCode::BadRequest, "the path takes GET, DELETE");
    response.set(http::field::allow, "GET, DELETE");
    return response;
  }
  if (name == "info") {
    if (method != "GET") return refusal(request, 405, ResultCode::BadRequest, "the path takes GET");
    // Joined by hand because the values are two booleans, which need no escaping.
    return success(request, std::string("{\"faultInjection\":") +
                                (state_.faultInjection ? "true" : "false") +
                                ",\"auth\":" + (state_.auth ? "true" : "false") + "}");
  }
  return refusal(request, 404, ResultCode::BadRequest, "no such path");
}

}  // namespace server
}  // namespace vela
