// The protocol without its transport: takes a request's method, target and
// body, applies the service's rules on the store and answers. Refusals are
// answers with HTTP status 200 and their result code; only an unknown path
// (404), a method the path does not take (405), a database that cannot be
// reached (503, "unavailable", with Retry-After), a request identity used
// for another request (422, see service/RequestIdentity.h) and a failure of
// the store itself (500, "internal error") have another status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/Answer.h"
#include "service/PageCache.h"
#include "service/Router.h"
#include "storage/Database.h"
#include "storage/Storage.h"

namespace vela {
namespace server {

class TableService {
 public:
  using Done = std::function<void(Answer)>;

  explicit TableService(Storage& storage) : storage_(storage) {}
  explicit TableService(Database& database) : TableService(database.storage()) {}

  // Reads are answered before this returns; a write's body is parsed and
  // checked here and its unit queued for the store's writer, and done runs
  // after its commit, on the writer's thread. done runs exactly once. The
  // body need only live until this returns. Safe to call from several
  // threads at once.
  void answer(std::string_view method, std::string_view target, std::string_view body,
              Done done);
  // The same for a request whose key speaks for keyOwner: every owner the
  // request names must be that one (see access::authorize).
  void answer(std::string_view method, std::string_view target, std::string_view body,
              const std::optional<std::string>& keyOwner, Done done);
  // The same for a request its caller has routed already (with route() of
  // service/Router.h, keyOwner set), so that it is routed once. method and
  // target name the request in the operator's log.
  void answer(const RouteResult& routed, std::string_view method, std::string_view target,
              std::string_view body, Done done);
  // The answer to a request whose routing threw refused (a name or owner
  // not well percent-encoded).
  void answerRefused(std::exception_ptr refused, std::string_view method, std::string_view target,
                     Done done);

  // The same, waiting for the answer: for tests and tools, never on an I/O
  // thread and never inside a completion (which runs on the writer, which
  // the wait would then block).
  Answer answer(std::string_view method, std::string_view target, std::string_view body);

 private:
  Storage& storage_;
  PageCache pages_;
};

}  // namespace server
}  // namespace vela
