// addRows, updateRows, deleteRows. A batch is one transaction: the first row
// that breaks a rule refuses the request and rolls back the rows before it.
#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "protocol/StoredFields.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "storage/RowStore.h"

namespace vela {
namespace server {
namespace operations {
namespace {

std::string rowName(const RowWrite& row) {
  return "row " + quoted(row.partition) + "/" + quoted(row.rowKey);
}

}  // namespace

std::string addRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const AddRowsRequest parsed = parseAddRows(body);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&parsed.owner, queryOwner});
    const int64_t table = access::requireTable(write.connection, request);
    for (const RowWrite& row : parsed.rows) {
      const rowstore::RowAddress address{table, row.partition, row.rowKey};
      if (!row.force && rowstore::entityTag(write.connection, address)) {
        throw ServiceError(ResultCode::RowExists, rowName(row) + " exists");
      }
      rowstore::put(write.connection, address, write.tags.next(), encodeStoredFields(row.fields),
                    parsed.schemaVersion);
    }
  });
  return "null";
}

// The owner travels in the query and in the body; both must be the
// namespace's owner.
std::string updateRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string& queryOwner = access::queryOwner(request);
  const UpdateRowsRequest parsed = parseUpdateRows(body);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&queryOwner, &parsed.owner});
    const int64_t table = access::requireTable(write.connection, request);
    for (const RowWrite& row : parsed.rows) {
      const rowstore::RowAddress address{table, row.partition, row.rowKey};
      const std::optional<std::string> stored = rowstore::entityTag(write.connection, address);
      if (!stored) throw ServiceError(ResultCode::RowNotFound, rowName(row) + " not found");
      if (!row.force && *stored != row.etag) {
        throw ServiceError(
            ResultCode::EntityTagMismatch,
            rowName(row) + ": entity tag " + quoted(row.etag) + " is not the stored one");
      }
      rowstore::replaceFields(write.connection, address, write.tags.next(),
                              encodeStoredFields(row.fields));
    }
  });
  return "null";
}

// Keys that do not exist are passed over.
std::string deleteRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const RowKeysRequest parsed = parseRowKeys(body);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&parsed.owner, queryOwner});
    const int64_t table = access::requireTable(write.connection, request);
    for (const std::string& rowKey : parsed.rowKeys) {
      rowstore::remove(write.connection, {table, parsed.partition, rowKey});
    }
  });
  return "null";
}

}  // namespace operations
}  // namespace server
}  // namespace vela
