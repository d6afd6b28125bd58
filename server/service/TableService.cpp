#include "service/TableService.h"

#include <iostream>

#include "protocol/Envelope.h"
#include "protocol/ServiceError.h"
#include "service/Operations.h"
#include "service/Router.h"
#include "service/ToolOperations.h"

namespace vela {
namespace server {
namespace {

std::string dispatch(Database& database, const ServiceRequest& request, std::string_view body) {
  // The namespace and table operations send no body of interest (JSON null).
  switch (request.operation) {
    case Operation::CreateNamespace:
      return operations::createNamespace(database, request);
    case Operation::ExistNamespace:
      return operations::existNamespace(database, request);
    case Operation::DeleteNamespace:
      return operations::deleteNamespace(database, request);
    case Operation::ListTables:
      return operations::listTables(database, request);
    case Operation::CreateTable:
      return operations::createTable(database, request);
    case Operation::ExistTable:
      return operations::existTable(database, request);
    case Operation::DeleteTable:
      return operations::deleteTable(database, request);
    case Operation::AddRows:
      return operations::addRows(database, request, body);
    case Operation::UpdateRows:
      return operations::updateRows(database, request, body);
    case Operation::DeleteRows:
      return operations::deleteRows(database, request, body);
    case Operation::GetRows:
      return operations::getRows(database, request, body);
    case Operation::ScanRows:
      return operations::scanRows(database, request, body);
    case Operation::ToolNamespaces:
      return operations::listOwnedNamespaces(database, request);
    case Operation::ToolPartitions:
      return operations::listPartitions(database, request);
    case Operation::ToolCount:
      return operations::countRows(database, request, body);
    case Operation::ToolScan:
      return operations::scanTable(database, request, body);
  }
  throw std::logic_error("unhandled operation");
}

Answer refusal(unsigned status, ResultCode code, std::string_view message) {
  return Answer{status, refusalEnvelope(code, message), {}};
}

}  // namespace

Answer TableService::answer(std::string_view method, std::string_view target,
                            std::string_view body) {
  try {
    const RouteResult route = server::route(method, target);
    switch (route.outcome) {
      case RouteResult::Outcome::UnknownPath:
        return refusal(404, ResultCode::BadRequest, "no such path");
      case RouteResult::Outcome::MethodNotAllowed: {
        Answer answer = refusal(405, ResultCode::BadRequest, "the path takes " + route.allowed);
        answer.allow = route.allowed;
        return answer;
      }
      case RouteResult::Outcome::Matched:
        break;
    }
    return Answer{200, successEnvelope(dispatch(database_, route.request, body)), {}};
  } catch (const ServiceError& error) {
    return refusal(200, error.code(), error.what());
  } catch (const std::bad_alloc&) {
    return refusal(500, ResultCode::InternalError, "out of memory");
  } catch (const std::exception& error) {
    // The store failed (disk full, I/O error, damaged file): the request is
    // rolled back and the reason goes to the operator, not to the client.
    std::cerr << "velatable-server: " << method << " " << target << ": " << error.what()
              << std::endl;
    return refusal(500, ResultCode::InternalError, "internal error");
  }
}

}  // namespace server
}  // namespace vela
