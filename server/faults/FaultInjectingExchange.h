// The exchange of a server started with --enable-fault-injection: serves
// /__admin/, counts the service's answers, and lets the scripted faults shape
// what the client sees. Without the flag this class is not in the path at all.
#pragma once

#include <functional>
#include <optional>

#include "faults/AdminEndpoints.h"
#include "faults/AnswerStats.h"
#include "faults/FaultPlan.h"
#include "http/Exchange.h"
#include "http/RequestHandler.h"

namespace vela {
namespace server {

class FaultInjectingExchange : public Exchange {
 public:
  explicit FaultInjectingExchange(RequestHandler& service)
      : service_(service), admin_(plan_, stats_) {}

  void serve(HttpStream& stream, HttpRequest request, Done done) override;

 private:
  // After the rule's delay: answers the request as the rule says.
  void apply(HttpStream& stream, HttpRequest request, const FaultRule& rule, Done done);
  // The service's own answer, counted, handed to next on the connection's
  // thread.
  void serviceAnswer(HttpStream& stream, HttpRequest request,
                     std::function<void(HttpResponse)> next);

  RequestHandler& service_;
  FaultPlan plan_;
  AnswerStats stats_;
  AdminEndpoints admin_;
};

}  // namespace server
}  // namespace vela
