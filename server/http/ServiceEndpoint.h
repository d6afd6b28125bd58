// The service's operations and tool extensions as HTTP answers: JSON
// envelopes, with the connection kept open when the client asks for it. It
// is also the chain's fallback, so a path that is no operation is answered
// 404 by the service, as every other of its refusals.
#pragma once

#include "http/Exchange.h"
#include "service/TableService.h"

namespace vela {
namespace server {

class ServiceEndpoint : public Exchange {
 public:
  // withKeys: authentication is on, and every request carries the owner of
  // its key (http/KeyFields.h), which the service holds it to.
  explicit ServiceEndpoint(TableService& service, bool withKeys = false)
      : service_(service), withKeys_(withKeys) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  TableService& service_;
  bool withKeys_;
};

// The health check, which the service answers without looking at the
// database: {"code":10000,"data":{"status":"ok"}} to GET.
HttpResponse healthAnswer(const HttpRequest& request);

inline constexpr std::string_view kHealthPattern = "__admin/health";
// The service's operations and tool extensions (protocol/OperationTable.h).
inline constexpr std::string_view kServicePattern = "thirdtable/{operation*}";

}  // namespace server
}  // namespace vela
