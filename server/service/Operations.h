// The twelve operations. Each checks its request, does its work in one
// transaction and returns the "data" of its answer as JSON text; a refusal
// is thrown as a ServiceError, which rolls the transaction back.
#pragma once

#include <string>
#include <string_view>

#include "service/Router.h"
#include "storage/Database.h"

namespace vela {
namespace server {
namespace operations {

std::string createNamespace(Database& database, const ServiceRequest& request);
std::string existNamespace(Database& database, const ServiceRequest& request);
std::string deleteNamespace(Database& database, const ServiceRequest& request);

std::string listTables(Database& database, const ServiceRequest& request);
std::string createTable(Database& database, const ServiceRequest& request);
std::string existTable(Database& database, const ServiceRequest& request);
std::string deleteTable(Database& database, const ServiceRequest& request);

std::string addRows(Database& database, const ServiceRequest& request, std::string_view body);
std::string updateRows(Database& database, const ServiceRequest& request, std::string_view body);
std::string deleteRows(Database& database, const ServiceRequest& request, std::string_view body);

std::string getRows(Database& database, const ServiceRequest& request, std::string_view body);
std::string scanRows(Database& database, const ServiceRequest& request, std::string_view body);

}  // namespace operations
}  // namespace server
}  // namespace vela
