#include "Pipeline.h"

#include <cpprest/uri.h>
#include <pplx/threadpool.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Text.h"
#include "vela/host/Utils.h"

namespace vela {

namespace pipeline {
namespace {

constexpr char16_t kOwnerQuery[] = u"?owner=";

// How long an exiting process waits for the runs still inside cpprestsdk.
constexpr std::chrono::seconds kExitDrainBound{2};

// Never destroyed, so it stays valid while exit runs. The token is never
// cancelled while the process lives, so a request behaves exactly as with no
// cancellation; at exit it ends the requests still waiting for an answer, so
// that their runs can leave before cpprestsdk's static objects are destroyed.
struct ExitState {
  std::atomic<bool> exiting{false};
  std::atomic<int> runsInside{0};
  pplx::cancellation_token_source* const cancelAtExit = new pplx::cancellation_token_source();
};

ExitState& exitState() {
  static ExitState* const state = new ExitState();
  return *state;
}

void drainAtExit() {
  ExitState& state = exitState();
  state.exiting.store(true);
  state.cancelAtExit->cancel();
  const auto deadline = std::chrono::steady_clock::now() + kExitDrainBound;
  while (state.runsInside.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Exit handlers run in the reverse order of their registration, so ours must
// be registered after cpprestsdk made the static objects that a run uses. It
// is registered twice: when the first run begins (the thread pool exists by
// then), for an exit during that run, and when the first run ends, after
// everything else a run touches has been made.
void drainAtExitWhenFirstRunBegins() {
  static const bool registered = std::atexit(drainAtExit) == 0;
  (void)registered;
}

void drainAtExitWhenFirstRunEnds() {
  static const bool registered = std::atexit(drainAtExit) == 0;
  (void)registered;
}

}  // namespace

web::json::value readJsonBody(web::http::http_response& response) {
  response.content_ready().wait();
  return response._get_impl()->_extract_json(false);
}

web::http::client::http_client_config clientConfiguration() {
  web::http::client::http_client_config config;
  config.set_max_redirects(0);
  return config;
}

std::u16string expandPath(const char16_t* pathTemplate, const Segment* segments,
                          std::size_t count) {
  std::u16string path(pathTemplate);
  for (std::size_t i = 0; i < count; ++i) {
    utils::strReplace(path, segments[i].placeholder, percentEncode(segments[i].value));
  }
  return path;
}

// RFC 3986: unreserved characters stand, every other byte of the UTF-8 form is
// written as %XX.
std::u16string percentEncode(const std::u16string& value) {
  return text::toUtf16(web::uri::encode_data_string(text::toUtf8(value)));
}

std::u16string ownerQuery(const std::u16string& owner) {
  return kOwnerQuery + percentEncode(owner);
}

void addOwner(Members& members) {
  members.emplace_back(U("owner"), web::json::value::string(text::toUtf8(host::owner())));
}

std::optional<web::http::http_response> exchange(const Operation& op,
                                                 web::http::client::http_client& client,
                                                 const std::u16string& path,
                                                 const web::json::value& body) {
  std::u16string base;
  web::http::http_response response = send(op, client, path, body, nullptr, base);

  if (response.status_code() == web::http::status_codes::OK) {
    host::logResponse(response, op.method, base, path, std::u16string());
    return response;
  }

  host::logFailureStatus(op.failurePrefix, response.status_code());
  const std::u16string text = text::toUtf16Lenient(response.extract_string(true).get());
  host::logResponse(response, op.method, base, path, text);
  return std::nullopt;
}

web::http::http_response send(const Operation& op, web::http::client::http_client& client,
                              const std::u16string& path, const web::json::value& body,
                              const std::string* credential, std::u16string& base,
                              bool logRequest, const std::string* identity) {
  std::shared_ptr<web::http::http_request> request = host::createRequest(op.method, path, body);
  if (identity != nullptr) request->headers().add(U("Idempotency-Key"), *identity);
  if (credential != nullptr) {
    web::http::http_headers& headers = request->headers();
    headers.remove(web::http::header_names::authorization);
    if (!credential->empty())
      headers.add(web::http::header_names::authorization, "Bearer " + *credential);
  }
  base = text::toUtf16(client.base_uri().to_string());
  if (logRequest) host::logRequest(op.method, base, path);
  return client.request(*request, exitState().cancelAtExit->get_token()).get();
}

ClientUse::ClientUse() {
  crossplat::threadpool::shared_instance();
  drainAtExitWhenFirstRunBegins();
  ExitState& state = exitState();
  state.runsInside.fetch_add(1);
  if (state.exiting.load()) {
    state.runsInside.fetch_sub(1);
    throw std::runtime_error("the process is exiting: no new table store request is made");
  }
}

ClientUse::~ClientUse() {
  drainAtExitWhenFirstRunEnds();
  exitState().runsInside.fetch_sub(1);
}

void refuseOnClientThread() {
  if (crossplat::threadpool::shared_instance().service().get_executor().running_in_this_thread()) {
    throw std::logic_error(
        "a table store operation cannot run on a cpprestsdk thread: it would block the thread "
        "pool that completes it");
  }
}

void logException(const Operation& op, const std::exception& error) noexcept {
  try {
    const std::u16string message = host::exceptionText(error.what());
    host::logException(
        op.file, op.line, op.function,
        u"[END_API_IMPLEMENTATION][A generic exception caught] message[" + message + u"]");
  } catch (...) {
    // Out of memory while reporting: the failure value is all that is left.
  }
}

void recordException(const Operation& op, const std::exception& error) noexcept {
  try {
    host::setExceptionError(host::exceptionText(error.what()));
  } catch (...) {
  }
  logException(op, error);
}

void recordUnknownException(const Operation& op) noexcept {
  try {
    host::logException(op.file, op.line, op.function,
                       u"[END_API_IMPLEMENTATION]unknown exception occurred");
  } catch (...) {
  }
}

}  // namespace pipeline
}  // namespace vela
