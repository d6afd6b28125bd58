// Paging of a scan, shared by scanRows and the whole-table scan of the
// tools: which rows make up a page, read under the owner checks, and the
// answer that carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/ScanFilter.h"
#include "service/Router.h"
#include "storage/Database.h"

namespace vela {
namespace server {

struct ScanQuery {
  const std::string& owner;                     // from the body
  const std::string* queryOwner;                // checked too when not null
  const std::optional<std::string>& partition;  // nullopt: the whole table
  const ScanFilter& filter;
  int64_t page;
  int64_t pageSize;  // as sent; 0 asks for the default, above the maximum is cut to it
};

// {"hasMore":…,"page":…,"pageSize":…,"rows":[…]}: page number page of the
// rows that pass the filter, in (partition, row key) order. Throws the
// refusals of the namespace, the owners and the table.
std::string answerScan(Database& database, const ServiceRequest& request, const ScanQuery& scan);

}  // namespace server
}  // namespace vela
