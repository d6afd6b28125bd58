// The one run that every service operation is an instance of. An operation
// states its particulars (an Operation, the names that fill its path, its body
// and its decoder) and hands them to run().
#pragma once

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/HostServices.h"

namespace vela {
namespace pipeline {

// Whether "?owner=" and the owner identifier follow the path. An owner in the
// body is a member that the operation adds itself (addOwner), at the point of
// its run where it asks for it.
enum class OwnerQuery { None, Append };

struct Operation {
  const web::http::method& method;
  const char16_t* pathTemplate;
  OwnerQuery ownerQuery;
  bool hasBody;                   // false: the body is the JSON null value
  const char16_t* failurePrefix;  // "TableStore::createNamespace - code:"
  const char* function;           // "vela::HttpClient::TableStore::createNamespace"
  const char* file;               // where the operation is defined, for its exception record
  int line;
};

// One placeholder of the path template and the name that fills it.
struct Segment {
  const char16_t* placeholder;
  const std::u16string& value;
};

using Members = std::vector<std::pair<utility::string_t, web::json::value>>;

// An operation builds its body in two steps around the opening of the client:
//  - prepare(members) runs first, before the configuration is read; returning
//    false refuses the call with nothing sent and nothing logged (the row
//    check of the writes);
//  - complete(members) runs once the path and its owner query are made.
struct NothingToPrepare {
  bool operator()(Members&) const { return true; }
};
struct NothingToComplete {
  void operator()(Members&) const {}
};

// The client's default configuration, but redirects are not followed: a
// followed 301/302 turns a write into a GET without its body, possibly to
// another host, and the write would be reported as done. A redirect is an
// answer other than 200 like any other.
web::http::client::http_client_config clientConfiguration();

// Fills the template's placeholders in order, each name percent-encoded as one
// path segment.
std::u16string expandPath(const char16_t* pathTemplate, const Segment* segments, std::size_t count);
inline std::u16string expandPath(const char16_t* pathTemplate,
                                 std::initializer_list<Segment> segments) {
  return expandPath(pathTemplate, segments.begin(), segments.size());
}

// A path segment or query value: each byte of the UTF-8 form but the
// unreserved characters written as %XX.
std::u16string percentEncode(const std::u16string& value);

// An owner percent-encoded as a query value.
std::u16string ownerQuery(const std::u16string& owner);

// Appends "owner" with the owner identifier, asked anew.
void addOwner(Members& members);

// Steps of the exchange that do not depend on the operation's result type.
// Returns the answer of status 200, its response line logged and its body
// still unread; nullopt (after logging) on any other status.
std::optional<web::http::http_response> exchange(const Operation& op,
                                                 web::http::client::http_client& client,
                                                 const std::u16string& path,
                                                 const web::json::value& body);

// The body as JSON with the content-type check on. Same check, same parser and
// same exception texts as extract_json(false).get(), without the deep copy of
// the whole document that a task's get() makes of its result.
web::json::value readJsonBody(web::http::http_response& response);

// Marks one run as inside cpprestsdk, from before its client is opened to after
// it is released. When the process exits, cpprestsdk's static objects are
// destroyed while other threads may still be in a call; so at exit new runs
// fail at once (std::runtime_error, before they touch the client) and exit
// waits, for a bounded time, for the runs already inside to leave.
class ClientUse {
 public:
  ClientUse();
  ~ClientUse();
  ClientUse(const ClientUse&) = delete;
  ClientUse& operator=(const ClientUse&) = delete;
};

// Throws std::logic_error on one of cpprestsdk's own threads: blocking there on
// a request could starve the pool that must complete it.
void refuseOnClientThread();

// The request as the host makes it, with "Authorization: Bearer <credential>"
// when a credential is given (nullptr: as the host made it), and
// "Idempotency-Key: <identity>" when an identity is given, logged (unless
// logRequest is false), sent on client; waits for the answer's head. base
// receives the client's base address as the log shows it.
web::http::http_response send(const Operation& op, web::http::client::http_client& client,
                              const std::u16string& path, const web::json::value& body,
                              const std::string* credential, std::u16string& base,
                              bool logRequest = true, const std::string* identity = nullptr);

// The exception record of op in the host's log; recordException also puts
// the message in the calling thread's last error.
void logException(const Operation& op, const std::exception& error) noexcept;
void recordException(const Operation& op, const std::exception& error) noexcept;
void recordUnknownException(const Operation& op) noexcept;

// The run of the library's operations: the answer of status 200 handed to
// read; any other status is the failure value. Around the exchange: the
// last error cleared, the thread check, the body's preparation, the client
// opened on the configured address, the path encoded with its owner, and
// every exception logged and recorded before the failure value is returned.
template <typename Result, typename Prepare, typename Complete, typename Read>
Result runReading(const Operation& op, std::initializer_list<Segment> segments, Result failure,
                  Prepare&& prepare, Complete&& complete, Read&& read) {
  try {
    host::clearLastError();
    refuseOnClientThread();
    Members members;
    if (!prepare(members)) return failure;

    const std::u16string base = host::tablestoreURL();
    const ClientUse clientUse;
    web::http::client::http_client client{web::uri(utility::conversions::utf16_to_utf8(base)),
                                          clientConfiguration()};

    std::u16string path = expandPath(op.pathTemplate, segments);
    if (op.ownerQuery == OwnerQuery::Append) path += ownerQuery(host::owner());
    complete(members);
    const web::json::value body =
        op.hasBody ? web::json::value::object(std::move(members), false) : web::json::value::null();
    std::optional<web::http::http_response> answer = exchange(op, client, path, body);
    if (!answer) return failure;
    return read(*answer);
  } catch (const std::exception& error) {
    recordException(op, error);
  } catch (...) {
    recordUnknownException(op);
  }
  return failure;
}

// The same, the answer of status 200 read as the JSON document that decode
// turns into the result.
template <typename Result, typename Prepare, typename Complete, typename Decode>
Result run(const Operation& op, std::initializer_list<Segment> segments, Result failure,
           Prepare&& prepare, Complete&& complete, Decode&& decode) {
  return runReading(
      op, segments, std::move(failure), std::forward<Prepare>(prepare),
      std::forward<Complete>(complete),
      [&decode](web::http::http_response& response) { return decode(readJsonBody(response)); });
}

}  // namespace pipeline
}  // namespace vela
