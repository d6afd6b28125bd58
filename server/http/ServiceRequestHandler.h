// The service's answers as HTTP responses: JSON envelopes, with the
// connection kept open when the client asks for it. Also answers the health
// check, which is always on.
#pragma once

#include <atomic>

#include "http/RequestHandler.h"
#include "service/TableService.h"

namespace vela {
namespace server {

class ServiceRequestHandler : public RequestHandler {
 public:
  // Once stopping is set, every answer closes its connection, also one
  // whose request was read before the stop began.
  // withKeys: authentication is on, and every request carries the owner of
  // its key (http/KeyFields.h), which the service holds it to.
  ServiceRequestHandler(TableService& service, const std::atomic<bool>& stopping,
                        bool withKeys = false)
      : service_(service), stopping_(stopping), withKeys_(withKeys) {}

  void handle(HttpRequest request, Respond respond) override;

 private:
  TableService& service_;
  const std::atomic<bool>& stopping_;
  bool withKeys_;
};

// The path of the health check, which the service answers without looking
// at the database: {"code":10000,"data":{"status":"ok"}} to GET.
inline constexpr std::string_view kHealthPath = "/__admin/health";

// The health check's response to a request for its path.
HttpResponse healthResponse(const HttpRequest& request);

}  // namespace server
}  // namespace vela
