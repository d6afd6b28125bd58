// The service's answers as HTTP responses: JSON envelopes, with the
// connection kept open when the client asks for it.
#pragma once

#include "http/RequestHandler.h"
#include "service/TableService.h"

namespace vela {
namespace server {

class ServiceRequestHandler : public RequestHandler {
 public:
  explicit ServiceRequestHandler(TableService& service) : service_(service) {}

  HttpResponse handle(const HttpRequest& request) override;

 private:
  TableService& service_;
};

}  // namespace server
}  // namespace vela
