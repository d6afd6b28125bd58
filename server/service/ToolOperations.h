// The tool extensions of the protocol: what a command-line tool or a
// browser view needs to find its way around the data, which the library
// never asks for. Owner-checked like every other operation; each returns the
// "data" of its answer as JSON text and throws a ServiceError to refuse.
#pragma once

#include <string>
#include <string_view>

#include "service/PageCache.h"
#include "service/Router.h"
#include "storage/Storage.h"

namespace vela {
namespace server {
namespace operations {

// {"namespaces":[...]}: the query owner's namespaces in byte order.
std::string listOwnedNamespaces(Storage& storage, const ServiceRequest& request);
// {"partitions":[{"partition":"p","rows":N},...]} in partition byte order:
// every partition, or with a page asked for in the query
// (PartitionPageQuery.h) that page and "more":true|false; the largest
// partitions come most rows first.
std::string listPartitions(Storage& storage, const ServiceRequest& request);
// {"rows":N}: the rows of the table or of one partition that pass the filter;
// "atLeast":true added when a filtered count stopped at its budget.
std::string countRows(Storage& storage, const ServiceRequest& request, std::string_view body);
// scanRows' answer, its envelope too; without a partition, across the whole table in
// (partition, row key) order.
std::string scanTable(Storage& storage, PageCache& pages, const ServiceRequest& request,
                      std::string_view body);

}  // namespace operations
}  // namespace server
}  // namespace vela
