// The reserved paths under /__admin/, served only when fault injection is
// on: the health check, the fault script and the answer counts. Their
// answers are envelopes like the service's; they are never faulted and
// never counted.
#pragma once

#include <string_view>

#include "faults/AnswerStats.h"
#include "faults/FaultPlan.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

class AdminEndpoints {
 public:
  AdminEndpoints(FaultPlan& plan, AnswerStats& stats) : plan_(plan), stats_(stats) {}

  // Whether a request path belongs here.
  static bool isAdminPath(std::string_view path);

  // Never throws.
  HttpResponse handle(const HttpRequest& request);

 private:
  FaultPlan& plan_;
  AnswerStats& stats_;
};

}  // namespace server
}  // namespace vela
