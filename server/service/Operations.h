// The twelve operations. A read checks its request and answers on the
// calling thread with the "data" of its answer as JSON text. A write checks
// its request (parsing the body on the calling thread) and returns the unit
// of work that the store runs in its writer; the unit re-checks what the
// store holds (owner, table, rows) inside its transaction, so it may run
// again on a retry, and its answer's data is null. A refusal is thrown as a
// ServiceError, which rolls the unit back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "service/PageCache.h"
#include "service/Router.h"
#include "storage/Storage.h"

namespace vela {
namespace server {
namespace operations {

using WriteWork = Storage::WriteWork;

WriteWork createNamespace(const ServiceRequest& request);
std::string existNamespace(Storage& storage, const ServiceRequest& request);
WriteWork deleteNamespace(const ServiceRequest& request);

std::string listTables(Storage& storage, const ServiceRequest& request);
WriteWork createTable(const ServiceRequest& request);
std::string existTable(Storage& storage, const ServiceRequest& request);
WriteWork deleteTable(const ServiceRequest& request);

WriteWork addRows(const ServiceRequest& request, std::string_view body);
// addRows for a store that takes a unit's rows as they are read: the unit is
// queued first and feed, called at once on the same thread (body still
// alive), reads the rows and hands them to the unit in slices, so that the
// writer inserts the first while the later ones are read. The unit stays one
// unit and its answer waits for its commit. A body the quick reader cannot
// open is read whole first, as addRows does (feed is then empty).
struct FedWrite {
  WriteWork work;
  std::function<void()> feed;
};
FedWrite addRowsAsRead(const ServiceRequest& request, std::string_view body);
WriteWork updateRows(const ServiceRequest& request, std::string_view body);
WriteWork deleteRows(const ServiceRequest& request, std::string_view body);

std::string getRows(Storage& storage, const ServiceRequest& request, std::string_view body);
// The whole envelope of the page (answerScan), not only its data.
std::string scanRows(Storage& storage, PageCache& pages, const ServiceRequest& request,
                     std::string_view body);

}  // namespace operations
}  // namespace server
}  // namespace vela
