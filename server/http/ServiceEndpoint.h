// The service's operations and tool extensions as HTTP answers: JSON
// envelopes, with the connection kept open when the client asks for it. It
// is also the chain's fallback, so a path that is no operation is answered
// 404 by the service, as every other of its refusals.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "http/AnswerBudget.h"
#include "http/Exchange.h"
#include "http/ReadPool.h"
#include "service/TableService.h"
#include "storage/StoreCounters.h"

namespace vela {
namespace server {

// A read runs on the read pool once it has claimed room for its answer in
// the answer budget (AnswerBudget.h), room that grows as the answer is made;
// a write is parsed and checked on the connection's thread and committed by
// the store's writer.
class ServiceEndpoint : public Exchange {
 public:
  // withKeys: authentication is on, and every request carries the owner of
  // its key (http/KeyFields.h), which the service holds it to.
  ServiceEndpoint(TableService& service, ReadPool& reads, AnswerBudget& answers,
                  bool withKeys = false)
      : service_(service), reads_(reads), answers_(answers), withKeys_(withKeys) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  // A request with what the chain's route made of it for the service;
  // none when routing refused it, and refused says why.
  struct Held {
    HttpRequest request;
    std::optional<RouteResult> routed;
    std::exception_ptr refused;
    std::string sharer;  // whose share of the answer budget a read counts in
  };

  void answerHere(HttpConnection& connection, std::shared_ptr<Held> held, Done done);
  void claimRoom(HttpConnection& connection, std::shared_ptr<Held> held, std::size_t bytes,
                 AnswerBudget::Clock::time_point deadline, Done done);
  void answerOnPool(HttpConnection& connection, std::shared_ptr<Held> held,
                    AnswerBudget::Claim room, AnswerBudget::Clock::time_point deadline, Done done);
  void answer(const Held& held, TableService::Done reply);
  // The owner of the request's key, with authentication on.
  std::optional<std::string> keyOwner(const HttpRequest& request) const;

  TableService& service_;
  ReadPool& reads_;
  AnswerBudget& answers_;
  bool withKeys_;
};

// The health check, which the service answers without waiting for the
// database: {"code":10000,"data":{"status":"ok"}} to GET, or, while the
// store's last reading says acknowledged writes are at risk (the primary
// acknowledging alone after its standby was lost, WAL archiving failing),
// status "degraded" with the warnings: still 200, as the instance serves.
HttpResponse healthAnswer(const Route& route, const HttpRequest& request,
                          const StoreCounters& store);

}  // namespace server
}  // namespace vela
