#include "service/TableService.h"

#include <future>
#include <iostream>
#include <memory>

#include "protocol/Envelope.h"
#include "protocol/ServiceError.h"
#include "service/Operations.h"
#include "service/RequestIdentity.h"
#include "service/Router.h"
#include "service/ToolOperations.h"

namespace vela {
namespace server {
namespace {

// A read answers its data; a write hands over its unit of work.
struct Dispatched {
  std::string data;
  Storage::WriteWork write;
  // data is the whole envelope already (a scan's page, too large to copy
  // again for its head).
  bool enveloped = false;
  std::function<void()> feed = {};  // called once the write is queued
};

// rowsAsRead: the write may take its rows as they are read.
Dispatched dispatch(Storage& storage, PageCache& pages, const ServiceRequest& request,
                    std::string_view body, bool rowsAsRead) {
  // The namespace and table operations send no body of interest (JSON null).
  switch (request.operation) {
    case Operation::CreateNamespace:
      return {{}, operations::createNamespace(request)};
    case Operation::ExistNamespace:
      return {operations::existNamespace(storage, request), {}};
    case Operation::DeleteNamespace:
      return {{}, operations::deleteNamespace(request)};
    case Operation::ListTables:
      return {operations::listTables(storage, request), {}};
    case Operation::CreateTable:
      return {{}, operations::createTable(request)};
    case Operation::ExistTable:
      return {operations::existTable(storage, request), {}};
    case Operation::DeleteTable:
      return {{}, operations::deleteTable(request)};
    case Operation::AddRows: {
      if (!rowsAsRead) return {{}, operations::addRows(request, body)};
      operations::FedWrite fed = operations::addRowsAsRead(request, body);
      return {{}, std::move(fed.work), false, std::move(fed.feed)};
    }
    case Operation::UpdateRows:
      return {{}, operations::updateRows(request, body)};
    case Operation::DeleteRows:
      return {{}, operations::deleteRows(request, body)};
    case Operation::GetRows:
      return {operations::getRows(storage, request, body), {}};
    case Operation::ScanRows:
      return {operations::scanRows(storage, pages, request, body), {}, true};
    case Operation::ToolNamespaces:
      return {operations::listOwnedNamespaces(storage, request), {}};
    case Operation::ToolPartitions:
      return {operations::listPartitions(storage, request), {}};
    case Operation::ToolCount:
      return {operations::countRows(storage, request, body), {}};
    case Operation::ToolScan:
      return {operations::scanTable(storage, pages, request, body), {}, true};
    // The server's own paths, answered by their own parts, never routed here.
    case Operation::Health:
    case Operation::Metrics:
    case Operation::OwnKey:
    case Operation::ListKeys:
    case Operation::CreateKey:
    case Operation::RevokeKey:
    case Operation::ListFaults:
    case Operation::AddFault:
    case Operation::ClearFaults:
    case Operation::RemoveFault:
    case Operation::ReadStats:
    case Operation::ResetStats:
    case Operation::ExplorerRedirect:
    case Operation::ExplorerAsset:
    case Operation::ListTraffic:
    case Operation::ClearTraffic:
    case Operation::ExplorerInfo:
      break;
  }
  throw std::logic_error("unhandled operation");
}

// What a client is told to wait while the database is away: about the time
// a pooled connection takes to find it back.
constexpr unsigned kUnavailableRetrySeconds = 1;

Answer refusal(unsigned status, ResultCode code, std::string_view message) {
  return Answer{status, refusalEnvelope(code, message), {}};
}

// For refusals without an HTTP status of their own: the result code decides it.
Answer refusal(ResultCode code, std::string_view message) {
  return refusal(httpStatusOf(code), code, message);
}

// The answer for what an operation threw. what names the request for the
// operator's log.
Answer failureAnswer(std::exception_ptr error, const std::string& what) {
  try {
    std::rethrow_exception(error);
  } catch (const ServiceError& refused) {
    if (refused.status() != 0) return refusal(refused.status(), refused.code(), refused.what());
    return refusal(refused.code(), refused.what());
  } catch (const std::bad_alloc&) {
    std::cerr << "velatable-server: " << what << ": out of memory" << std::endl;
    return refusal(ResultCode::InternalError, "out of memory");
  } catch (const CommitUnknown& unknown) {
    std::cerr << "velatable-server: " << what << ": " << unknown.what() << std::endl;
    return refusal(ResultCode::InternalError,
                   "the connection to the database was lost while the write was committed: it "
                   "may or may not have been applied");
  } catch (const StoreUnavailable& away) {
    // Nothing was applied: the client may send it again once the database is back.
    std::cerr << "velatable-server: " << what << ": " << away.what() << std::endl;
    Answer answer = refusal(ResultCode::Unavailable, "the database is unavailable");
    answer.retryAfter = kUnavailableRetrySeconds;
    return answer;
  } catch (const std::exception& failed) {
    // The store failed (disk full, I/O error, damaged file): the request is
    // rolled back and the reason goes to the operator, not to the client.
    std::cerr << "velatable-server: " << what << ": " << failed.what() << std::endl;
    return refusal(ResultCode::InternalError, "internal error");
  } catch (...) {
    std::cerr << "velatable-server: " << what << ": unknown failure" << std::endl;
    return refusal(ResultCode::InternalError, "internal error");
  }
}

std::string requestName(std::string_view method, std::string_view target) {
  std::string name(method);
  name += " ";
  name += target;
  return name;
}

}  // namespace

void TableService::answer(std::string_view method, std::string_view target,
                          std::string_view body, Done done) {
  answer(method, target, body, std::nullopt, std::move(done));
}

void TableService::answer(std::string_view method, std::string_view target,
                          std::string_view body, const std::optional<std::string>& keyOwner,
                          Done done) {
  RouteResult routed;
  try {
    routed = route(method, target);
  } catch (...) {
    return answerRefused(std::current_exception(), method, target, std::move(done));
  }
  routed.request.keyOwner = keyOwner;
  answer(routed, method, target, body, std::move(done));
}

void TableService::answerRefused(std::exception_ptr refused, std::string_view method,
                                 std::string_view target, Done done) {
  done(failureAnswer(refused, requestName(method, target)));
}

void TableService::answer(const RouteResult& routed, std::string_view method,
                          std::string_view target, std::string_view body, Done done) {
  switch (routed.outcome) {
    case RouteResult::Outcome::UnknownPath:
      return done(refusal(404, ResultCode::BadRequest, "no such path"));
    case RouteResult::Outcome::MethodNotAllowed: {
      Answer answer = refusal(405, ResultCode::BadRequest, "the path takes " + routed.allowed);
      answer.allow = routed.allowed;
      return done(std::move(answer));
    }
    case RouteResult::Outcome::Matched:
      break;
  }
  Dispatched dispatched;
  std::optional<std::string> identity;
  try {
    identity = requestIdentity(routed.request.identityHeaders);
    // A write under an identity keeps what it answers: its body is read
    // whole before its unit, as a refused body is never kept.
    dispatched =
        dispatch(storage_, pages_, routed.request, body, !identity && storage_.takesRowsAsRead());
  } catch (...) {
    return done(failureAnswer(std::current_exception(), requestName(method, target)));
  }
  if (!dispatched.write) {
    if (dispatched.enveloped) return done(Answer{200, std::move(dispatched.data), {}});
    return done(Answer{200, successEnvelopeIn(std::move(dispatched.data)), {}});
  }
  AnswerSlot slot;
  if (identity) {
    slot = std::make_shared<std::optional<Answer>>();
    try {
      dispatched.write = identifiedWrite(std::move(dispatched.write), routed.request,
                                         std::move(*identity), method, target, body, slot);
    } catch (...) {
      return done(failureAnswer(std::current_exception(), requestName(method, target)));
    }
  }
  auto finish = [done = std::move(done), what = requestName(method, target),
                 slot = std::move(slot)](std::exception_ptr error) {
    if (error) return done(failureAnswer(error, what));
    if (slot && *slot) return done(std::move(**slot));
    done(Answer{200, successEnvelope("null"), {}});
  };
  storage_.submitSized(std::move(dispatched.write), std::move(finish), body.size());
  if (dispatched.feed) dispatched.feed();
}

Answer TableService::answer(std::string_view method, std::string_view target,
                            std::string_view body) {
  // Shared because std::function needs a callable that can be copied, and a promise can only be
  // moved. The completion's copy also keeps it alive while the writer's thread sets the value.
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answered = promise->get_future();
  answer(method, target, body, [promise](Answer a) { promise->set_value(std::move(a)); });
  return answered.get();
}

}  // namespace server
}  // namespace vela
