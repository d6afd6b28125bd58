// addRows, updateRows, deleteRows. A batch is one unit: the first row that
// breaks a rule refuses the request and rolls back the rows before it. The
// stored field texts are made once, before the unit, so a retry does not
// make them again.
#include <memory>

#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "protocol/StoredFields.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"

namespace vela {
namespace server {
namespace operations {
namespace {

std::string rowName(const RowWrite& row) {
  return "row " + quoted(row.partition) + "/" + quoted(row.rowKey);
}

// A parsed batch, its rows' fields already in stored form.
template <typename Request>
struct Batch {
  ServiceRequest request;
  Request parsed;
  std::vector<std::string> storedFields;

  Batch(const ServiceRequest& r, Request p) : request(r), parsed(std::move(p)) {
    storedFields.reserve(parsed.rows.size());
    for (RowWrite& row : parsed.rows) {
      storedFields.push_back(encodeStoredFields(row.fields));
      row.fields.clear();
      row.fields.shrink_to_fit();
    }
  }
};

}  // namespace

WriteWork addRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto batch = std::make_shared<const Batch<AddRowsRequest>>(request, parseAddRows(body));
  return [batch](WriteTransaction& write) {
    const AddRowsRequest& parsed = batch->parsed;
    access::authorize(write, batch->request.namespaceName,
                      {&parsed.owner, access::extraQueryOwner(batch->request)});
    const int64_t table = access::requireTable(write, batch->request);
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
      const RowWrite& row = parsed.rows[i];
      const RowAddress address{table, row.partition, row.rowKey};
      if (!row.force && write.entityTag(address)) {
        throw ServiceError(ResultCode::RowExists, rowName(row) + " exists");
      }
      write.put(address, write.newEntityTag(), batch->storedFields[i], parsed.schemaVersion);
    }
  };
}

// The owner travels in the query and in the body; both must be the
// namespace's owner.
WriteWork updateRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::queryOwner(request);
  auto batch = std::make_shared<const Batch<UpdateRowsRequest>>(request, parseUpdateRows(body));
  return [batch](WriteTransaction& write) {
    const UpdateRowsRequest& parsed = batch->parsed;
    access::authorize(write, batch->request.namespaceName,
                      {&*batch->request.queryOwner, &parsed.owner});
    const int64_t table = access::requireTable(write, batch->request);
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
      const RowWrite& row = parsed.rows[i];
      const RowAddress address{table, row.partition, row.rowKey};
      const std::optional<std::string> stored = write.entityTag(address);
      if (!stored) throw ServiceError(ResultCode::RowNotFound, rowName(row) + " not found");
      if (!row.force && *stored != row.etag) {
        throw ServiceError(
            ResultCode::EntityTagMismatch,
            rowName(row) + ": entity tag " + quoted(row.etag) + " is not the stored one");
      }
      write.replaceFields(address, write.newEntityTag(), batch->storedFields[i]);
    }
  };
}

// Keys that do not exist are passed over.
WriteWork deleteRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto parsed = std::make_shared<const RowKeysRequest>(parseRowKeys(body));
  return [request, parsed](WriteTransaction& write) {
    access::authorize(write, request.namespaceName,
                      {&parsed->owner, access::extraQueryOwner(request)});
    const int64_t table = access::requireTable(write, request);
    for (const std::string& rowKey : parsed->rowKeys) {
      write.remove({table, parsed->partition, rowKey});
    }
  };
}

}  // namespace operations
}  // namespace server
}  // namespace vela
