/*
 * Keeps the table of operations and runs one of them over HTTP, repeating it where that is
 * harmless. Each run goes through the library's pipeline, which calls back for the body members,
 * the owner and the HTTP exchange itself; the result comes back as an Attempt, not as an
 * exception. The retry loop looks at that Attempt and either goes round again, returns the raw
 * answer or throws. An answer of any status is returned as it is, since judging code and status
 * belongs to decodeAnswer, which call() runs next.
 */
#include "ServiceClient.h"

#include <system_error>
#include <thread>

#include "Text.h"
#include "vela/host/ErrorInfoManager.h"

namespace velatable {

namespace pipeline = vela::pipeline;
using methods = web::http::methods;

namespace operations {
namespace {

using pipeline::OwnerQuery;

// The placeholders are spelled exactly like kNamespaceSegment and kTableSegment in the header; a
// change to one side needs the same change to the other.
constexpr char16_t kNamespacePath[] = u"/thirdtable/namespace/{ns}";
constexpr char16_t kTablePath[] = u"/thirdtable/table/{ns}/{table}";

// The line comes in as a parameter because __LINE__ written in here would give this function's own
// line for every operation. The three adjacent bools are easy to swap: body, owner in body,
// idempotent.
ToolOperation make(const web::http::method& method, const char16_t* path, OwnerQuery ownerQuery,
                   bool hasBody, bool ownerInBody, bool idempotent, const char* name, int line) {
  return ToolOperation{
      {method, path, ownerQuery, hasBody, u"velatable - code:", name, __FILE__, line},
      ownerInBody,
      idempotent};
}

}  // namespace

// The library's twelve operations, as it sends them.
const ToolOperation createNamespace = make(methods::POST, kNamespacePath, OwnerQuery::Append, false,
                                           false, false, "createNamespace", __LINE__);
// These constants are visible to other sources only because the header declares them extern first;
// a namespace-scope const is otherwise local to its source, so a new operation needs its name
// there too.
const ToolOperation existNamespace =
    make(methods::GET, u"/thirdtable/namespace/{ns}/exist", OwnerQuery::None, false, false, true,
         "existNamespace", __LINE__);
const ToolOperation deleteNamespace = make(methods::DEL, kNamespacePath, OwnerQuery::Append, false,
                                           false, false, "deleteNamespace", __LINE__);
const ToolOperation listTables =
    make(methods::GET, u"/thirdtable/namespace/{ns}/tables", OwnerQuery::Append, false, false, true,
         "listTables", __LINE__);
const ToolOperation createTable = make(methods::POST, kTablePath, OwnerQuery::Append, false, false,
                                       false, "createTable", __LINE__);
const ToolOperation existTable = make(methods::GET, u"/thirdtable/namespace/{ns}/table/{table}",
                                      OwnerQuery::None, false, false, true, "existTable", __LINE__);
const ToolOperation deleteTable = make(methods::DEL, kTablePath, OwnerQuery::Append, false, false,
                                       false, "deleteTable", __LINE__);
const ToolOperation addRows = make(methods::POST, u"/thirdtable/table/{ns}/{table}/row/batch",
                                   OwnerQuery::None, true, true, false, "addRows", __LINE__);
// The one operation that carries the owner both in the query and in the body.
const ToolOperation updateRows =
    make(methods::PUT, u"/thirdtable/table/{ns}/{table}/data/batch", OwnerQuery::Append, true, true,
         false, "updateRows", __LINE__);
const ToolOperation deleteRows = make(methods::DEL, u"/thirdtable/table/{ns}/{table}/row",
                                      OwnerQuery::None, true, true, false, "deleteRows", __LINE__);
// A POST, yet marked idempotent because it only reads: the flag decides about repeating, not the
// HTTP method.
const ToolOperation getRows = make(methods::POST, u"/thirdtable/table/{ns}/{table}/rowkeys",
                                   OwnerQuery::None, true, true, true, "getRows", __LINE__);
const ToolOperation scanRows = make(methods::POST, u"/thirdtable/table/{ns}/{table}/data",
                                    OwnerQuery::None, true, true, true, "scanRows", __LINE__);

// The tool extensions (docs/protocol.md, "Extensions for tools").
const ToolOperation listNamespaces =
    make(methods::GET, u"/thirdtable/tools/namespaces", OwnerQuery::Append, false, false, true,
         "listNamespaces", __LINE__);
const ToolOperation listPartitions =
    make(methods::GET, u"/thirdtable/tools/table/{ns}/{table}/partitions", OwnerQuery::Append,
         false, false, true, "listPartitions", __LINE__);
const ToolOperation countRows = make(methods::POST, u"/thirdtable/tools/table/{ns}/{table}/count",
                                     OwnerQuery::None, true, true, true, "countRows", __LINE__);
const ToolOperation scanTable = make(methods::POST, u"/thirdtable/tools/table/{ns}/{table}/scan",
                                     OwnerQuery::None, true, true, true, "scanTable", __LINE__);

}  // namespace operations

namespace {

// The outcome of one pass through the pipeline. A default Attempt means Failed, so the fallback
// value given to runWith already says that the HTTP callback produced nothing; only answered() and
// noAnswer() set another kind.
struct Attempt {
  enum class Kind { Answered, NoAnswer, Failed };
  Kind kind = Kind::Failed;
  pipeline::RawAnswer answer{0, {}};
  std::error_code error{};
  std::string what{};

  static Attempt answered(pipeline::RawAnswer answer) {
    Attempt attempt;
    attempt.kind = Kind::Answered;
    attempt.answer = std::move(answer);
    return attempt;
  }
  static Attempt noAnswer(const web::http::http_exception& error) {
    Attempt attempt;
    attempt.kind = Kind::NoAnswer;
    attempt.error = error.error_code();
    attempt.what = error.what();
    return attempt;
  }
};

// Whole seconds are shown as seconds, anything else in milliseconds, so nothing is rounded: 30000
// gives "30 s", 1500 gives "1500 ms".
std::string seconds(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// What the pipeline recorded when it stopped the run before any request.
std::string recordedReason() {
  // The record is looked up by thread, so this must be called on the thread that ran the pipeline,
  // before another call there replaces it.
  const vela::LastError error =
      vela::VelaErrorInfoManager::getInstance().GetLastError(vela::currentThreadId());
  return error.message.empty() ? "the request could not be made" : toUtf8(error.message);
}

// No connection was made (refused, no route, no such host), so nothing was
// sent; cpprestsdk says so in these words when its own code has no errno.
bool neverReached(const Attempt& attempt) {
  // The platform's own code is mapped to a portable condition first, so the comparisons below do
  // not depend on the system's error numbers.
  const std::error_condition condition = attempt.error.default_error_condition();
  if (condition == std::errc::connection_refused || condition == std::errc::host_unreachable ||
      condition == std::errc::network_unreachable)
    return true;
  return attempt.what.find("Failed to connect") != std::string::npos ||
         attempt.what.find("resolv") != std::string::npos;
}

}  // namespace

ServiceClient::ServiceClient(CallSettings settings) : settings_(std::move(settings)) {}

pipeline::RawAnswer ServiceClient::exchange(const ToolOperation& op,
                                            std::initializer_list<pipeline::Segment> segments,
                                            pipeline::Members body) {
  web::http::client::http_client_config config = pipeline::clientConfiguration();
  // The limit holds for each attempt, not for the whole call: with 30 s and two retries, a silent
  // service can hold a read for about 90 s plus the pauses.
  config.set_timeout(settings_.timeout);
  for (int attempt = 1;; ++attempt) {
    const Attempt outcome = pipeline::runWith(
        op.wire, segments, Attempt{},
        [&](pipeline::Members& members) {
          // Copied, not moved: this callback runs again on every retry, and a moved body would be
          // empty the second time.
          members = body;
          return true;
        },
        [&](pipeline::Members& members) {
          if (op.ownerInBody) pipeline::addOwner(members);
        },
        [&](web::http::client::http_client& client, const std::u16string& path,
            const web::json::value& json) {
          try {
            return Attempt::answered(pipeline::exchangeRaw(op.wire, client, path, json));
          } catch (const web::http::http_exception& error) {
            // The exception ends here and becomes data, so that the loop can still see its error
            // code and text when choosing between a retry and a message.
            pipeline::recordException(op.wire, error);
            return Attempt::noAnswer(error);
          }
        },
        config);
    // Attempts count from 1, so two retries allow three attempts, with pauses of 100 ms and 200 ms
    // between them. A write never gets a second attempt, because the first may already have taken
    // effect.
    const bool mayRetry = op.idempotent && attempt <= settings_.retries;
    const bool serverTrouble =
        outcome.kind == Attempt::Kind::Answered && outcome.answer.status >= 500;
    // A Failed outcome is not repeated. A 5xx answer that outlasts the retries falls through and
    // is returned like any other answer.
    if (mayRetry && (outcome.kind == Attempt::Kind::NoAnswer || serverTrouble)) {
      // A short, growing pause: a restarting service or a full queue gets a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(100) * (1 << (attempt - 1)));
      continue;
    }
    switch (outcome.kind) {
      case Attempt::Kind::Answered:
        return outcome.answer;
      case Attempt::Kind::NoAnswer: {
        const std::string tries =
            attempt > 1 ? " (" + std::to_string(attempt) + " attempts)" : std::string();
        if (outcome.error == std::errc::timed_out) {
          throw TransportFailure("no answer from the service at " + settings_.url + " within " +
                                 seconds(settings_.timeout) + tries + " (--timeout)" +
                                 (op.idempotent ? "" : "; the request may have been carried out"));
        }
        // Trailing line ends are cut so that the attempt count and the hint appended below stay on
        // the same line.
        std::string what = outcome.what;
        while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
        if (neverReached(outcome))
          throw TransportFailure("cannot reach the service at " + settings_.url + ": " + what +
                                 tries);
        // It took the request: an answer cut off may follow a change made.
        throw TransportFailure("the exchange with the service at " + settings_.url +
                               " broke off: " + what + tries +
                               (op.idempotent ? "" : "; the request may have been carried out"));
      }
      // Nothing was exchanged, so the only explanation is the one the pipeline recorded for this
      // thread.
      case Attempt::Kind::Failed:
        throw std::runtime_error("cannot use the service at " + settings_.url + ": " +
                                 recordedReason());
    }
  }
}

}  // namespace velatable
