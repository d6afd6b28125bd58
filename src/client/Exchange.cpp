// The client's run of one request, over the pipeline's steps: the thread
// check, the path encoded with its owner, the host's request with the
// client's credential, the log lines, the exit guard, and every exception
// contained and logged.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "Text.h"
#include "client/ClientImpl.h"
#include "client/Errors.h"
#include "client/RequestBody.h"
#include "client/TransportFailure.h"
#include "host/HostServices.h"

namespace vela {
namespace {

using Clock = std::chrono::steady_clock;
using Answer = Client::Impl::Answer;

// No connection was made (refused, no route, no such host), so nothing was
// sent; cpprestsdk says so in these words when its own code has no errno.
bool neverReached(const std::error_code& code, const std::string& what) {
  const std::error_condition condition = code.default_error_condition();
  if (condition == std::errc::connection_refused || condition == std::errc::host_unreachable ||
      condition == std::errc::network_unreachable)
    return true;
  return what.find("Failed to connect") != std::string::npos ||
         what.find("resolv") != std::string::npos;
}

Error transportError(const web::http::http_exception& exception) {
  Error error;
  error.message = exception.what();
  while (!error.message.empty() && (error.message.back() == '\n' || error.message.back() == '\r'))
    error.message.pop_back();
  if (exception.error_code() == std::errc::timed_out) {
    error.kind = ErrorKind::Timeout;
    error.reachedService = true;
  } else {
    error.kind = ErrorKind::Transport;
    error.reachedService = !neverReached(exception.error_code(), error.message);
  }
  return error;
}

// The "key" member of an answer with its secret masked: "vk_<id>_***". A
// success of another shape is not shown at all: it may hold the secret.
std::string withoutSecret(int status, std::string body) {
  const std::string member = "\"key\":\"";
  const size_t start = body.find(member);
  if (start == std::string::npos)
    return status == 200 ? "(not shown: the answer may hold a new key)" : body;
  const size_t value = start + member.size();
  const size_t end = body.find('"', value);
  if (end == std::string::npos) return body.substr(0, value) + "***";
  // After "vk_" and the id; a text of another shape is masked whole.
  const size_t afterPrefix = body.find('_', value);
  const size_t afterId = afterPrefix < end ? body.find('_', afterPrefix + 1) : std::string::npos;
  const size_t keep = afterId < end ? afterId + 1 : value;
  return body.replace(keep, end - keep, "***");
}

// Hands the attempt to the client's trace, when it has one; a trace that
// throws does not fail the request.
void trace(const Client::Impl& impl, const client::Operation& op, const std::u16string& base,
           const std::u16string& path, const web::json::value& body, const Result<Answer>& outcome) {
  if (!impl.options.trace) return;
  try {
    ExchangeTrace exchange;
    exchange.method = op.wire.method;
    // The base address ends with its slash, the path starts with one.
    const bool doubled = !base.empty() && base.back() == u'/' && !path.empty() && path[0] == u'/';
    exchange.url = text::toUtf8(doubled ? base.substr(0, base.size() - 1) + path : base + path);
    if (!body.is_null()) exchange.requestBody = body.serialize();
    if (outcome) {
      exchange.status = outcome->status;
      exchange.answerBody = op.secretInAnswer ? withoutSecret(outcome->status, outcome->body) : outcome->body;
    } else {
      exchange.failure = outcome.error().message;
    }
    impl.options.trace(exchange);
  } catch (...) {
  }
}

// Retry-After in seconds (its delta-seconds form; a date is not read): 0
// when absent or unreadable.
int retryAfterOf(const web::http::http_response& response) {
  const auto found = response.headers().find(U("Retry-After"));
  if (found == response.headers().end()) return 0;
  const std::string value = found->second;
  if (value.empty() || value.size() > 6 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(value);
}

// 16 bytes from the kernel's generator in one call. A std::random_device
// reads the processor's seed instruction where it has one, which cost about
// 90 µs for four words on the machine of the benchmarks: a third of a whole
// small call. False when the call is not available.
bool kernelRandom(unsigned char (&bytes)[16]) {
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

// A fresh request identity: 128 random bits, so that no two calls of any
// client in the owner's scope share one.
std::string newIdentity() {
  unsigned char bytes[16];
  if (!kernelRandom(bytes)) {
    std::random_device random;
    for (size_t i = 0; i < sizeof bytes; i += 4) {
      const uint32_t word = random();
      for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string identity = "vc-";
  identity.reserve(3 + 2 * sizeof bytes);
  for (unsigned char byte : bytes) {
    identity += kHex[byte >> 4];
    identity += kHex[byte & 0xF];
  }
  return identity;
}

// One attempt: the request sent and its whole answer read.
Result<Answer> attempt(const Client::Impl& impl, web::http::client::http_client& http,
                       const client::Operation& op, const std::u16string& path,
                       const web::json::value& body, const std::string* identity) {
  std::u16string base;
  const bool logsAll = impl.options.log == ClientLog::Everything;
  const bool logsErrors = impl.options.log != ClientLog::Off;
  Result<Answer> outcome = [&]() -> Result<Answer> {
    try {
      const pipeline::ClientUse clientUse;
      web::http::http_response response =
          pipeline::send(op.wire, http, path, body, &impl.options.credential, base, logsAll,
                         identity);
      Answer answer{response.status_code(), response.extract_utf8string(true).get()};
      answer.retryAfter = retryAfterOf(response);
      if (answer.status != web::http::status_codes::OK && logsErrors)
        host::logFailureStatus(op.wire.failurePrefix, answer.status);
      if (logsAll)
        host::logResponse(response, op.wire.method, base, path,
                          answer.status == web::http::status_codes::OK
                              ? std::u16string()
                              : text::toUtf16Lenient(answer.body));
      return answer;
    } catch (const web::http::http_exception& exception) {
      if (logsErrors) pipeline::logException(op.wire, exception);
      Error error = transportError(exception);
      client::classifyTransportFailure(error, exception, http.base_uri(), impl.options.caFile);
      return error;
    } catch (const std::exception& exception) {
      if (logsErrors) pipeline::logException(op.wire, exception);
      return errorOf(ErrorKind::Transport, exception.what());
    } catch (...) {
      if (logsErrors) pipeline::recordUnknownException(op.wire);
      return errorOf(ErrorKind::Transport, "unknown exception");
    }
  }();
  trace(impl, op, base, path, body, outcome);
  return outcome;
}

// Whether another attempt of op may follow this outcome: the one place that
// decides it for every request of the client. A read may always be sent
// again. A write, only under its request identity, and only where the
// service cannot have given its own final answer: no answer came, or it
// said the database is away (503); a 500 is final. A failed TLS handshake
// is never sent again: it would fail the same way.
bool retryable(const client::Operation& op, const Result<Answer>& outcome) {
  if (op.repeat == client::Repeat::Never) return false;
  if (outcome) {
    if (op.repeat == client::Repeat::Read) return outcome->status >= 500;
    return outcome->status == web::http::status_codes::ServiceUnavailable;
  }
  const ErrorKind kind = outcome.error().kind;
  return (kind == ErrorKind::Transport && outcome.error().tls == TlsFailure::None) ||
         kind == ErrorKind::Timeout;
}

// The pause before attempt made + 1: a growing step with equal jitter (half
// of it for sure, the rest at random), so that clients that failed together
// do not come back together; at least what the answer's Retry-After asks.
std::chrono::milliseconds pauseAfter(int made, const Result<Answer>& outcome) {
  thread_local std::minstd_rand random(std::random_device{}());
  const int64_t step = int64_t{100} << std::min(made - 1, 10);
  std::chrono::milliseconds pause(step / 2 + static_cast<int64_t>(random() % (step / 2 + 1)));
  if (outcome && outcome->retryAfter > 0)
    pause = std::max<std::chrono::milliseconds>(pause, std::chrono::seconds(outcome->retryAfter));
  return pause;
}

}  // namespace

Result<Answer> Client::Impl::exchange(const client::Operation& op,
                                      std::initializer_list<PathName> names,
                                      pipeline::Members members,
                                      const std::u16string& query) const {
  if (invalid) return *invalid;
  std::u16string path;
  web::json::value body;
  try {
    pipeline::refuseOnClientThread();
    std::vector<std::u16string> values;
    values.reserve(names.size());
    for (const PathName& name : names) {
      if (auto error = body::checkText(name.value, "name in the path")) return *error;
      values.push_back(text::toUtf16(name.value));
    }
    std::vector<pipeline::Segment> segments;
    size_t i = 0;
    for (const PathName& name : names) segments.push_back({name.placeholder, values[i++]});
    path = pipeline::expandPath(op.wire.pathTemplate, segments.data(), segments.size());
    if (op.wire.ownerQuery == pipeline::OwnerQuery::Append) path += pipeline::ownerQuery(owner);
    path += query;
    if (op.ownerInBody) members.emplace_back(U("owner"), web::json::value::string(options.owner));
    body = op.wire.hasBody ? web::json::value::object(std::move(members), false)
                           : web::json::value::null();
  } catch (const std::exception& exception) {
    pipeline::logException(op.wire, exception);
    return errorOf(ErrorKind::InvalidArgument, exception.what());
  }

  // One identity for the whole call: cpprestsdk's own re-send of a request
  // and every retry below carry the same.
  const std::optional<std::string> identity =
      op.repeat == client::Repeat::Identified ? std::optional<std::string>(newIdentity())
                                              : std::nullopt;
  const std::string* identityHeader = identity ? &*identity : nullptr;
  const Clock::time_point start = Clock::now();
  const bool repeats = op.repeat != client::Repeat::Never;
  const int attempts = repeats ? std::max(1, options.readAttempts) : 1;
  for (int made = 1;; ++made) {
    Result<Answer> outcome = [&] {
      // An attempt that may be repeated gets no more than what is left of the
      // total bound, so that a late retry cannot add one more whole time-out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          options.readRetryBudget - (Clock::now() - start));
      if (!repeats || left >= options.timeout)
        return attempt(*this, *http, op, path, body, identityHeader);
      try {
        return attempt(*this, *connection(std::max(left, std::chrono::milliseconds(1))), op, path,
                       body, identityHeader);
      } catch (const std::exception& exception) {
        return Result<Answer>(errorOf(ErrorKind::Transport, exception.what()));
      }
    }();
    if (made < attempts && retryable(op, outcome)) {
      const auto pause = pauseAfter(made, outcome);
      if (Clock::now() - start + pause < options.readRetryBudget) {
        std::this_thread::sleep_for(pause);
        continue;
      }
    }
    if (!outcome) {
      Error error = outcome.error();
      error.attempts = made;
      return error;
    }
    outcome->attempts = made;
    return outcome;
  }
}

}  // namespace vela
