// The protocol without its transport: takes a request's method, target and
// body, applies the service's rules on the database and returns the answer.
// Refusals are answers with HTTP status 200 and their result code; only an
// unknown path (404), a method the path does not take (405) and a failure of
// the store itself (500, "internal error") have another status.
#pragma once

#include <functional>
#include <string_view>

#include "service/Answer.h"
#include "storage/Database.h"

namespace vela {
namespace server {

class TableService {
 public:
  explicit TableService(Database& database) : database_(database) {}

  // Safe to call from several threads at once.
  Answer answer(std::string_view method, std::string_view target, std::string_view body);

  // The asynchronous form, the seam the HTTP side calls: done runs exactly
  // once with the answer, possibly on another thread; method, target and
  // body must stay valid until it has run.
  void answer(std::string_view method, std::string_view target, std::string_view body,
              std::function<void(Answer)> done);

 private:
  Database& database_;
};

}  // namespace server
}  // namespace vela
