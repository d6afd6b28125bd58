// addRows, updateRows, deleteRows. A batch is one unit: the first row that
// breaks a rule refuses the request and rolls back the rows before it. The
// stored field texts are made once, before the unit, so a retry does not
// make them again.
#include <memory>

#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "domain/StoredFields.h"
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

  // The rows as the storage takes them, referring into this batch.
  std::vector<BatchRow> rows() const {
    std::vector<BatchRow> out;
    out.reserve(parsed.rows.size());
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
      const RowWrite& row = parsed.rows[i];
      out.push_back({row.partition, row.rowKey, row.etag, row.force, storedFields[i]});
    }
    return out;
  }
};

}  // namespace

WriteWork addRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto batch = std::make_shared<const Batch<AddRowsRequest>>(request, parseAddRows(body));
  return [batch](WriteTransaction& write) {
    const AddRowsRequest& parsed = batch->parsed;
    const int64_t table = access::authorizedTable(
        write, batch->request, {&parsed.owner, access::extraQueryOwner(batch->request)});
    if (const auto refused = write.insertBatch(table, batch->rows(), parsed.schemaVersion)) {
      throw ServiceError(ResultCode::RowExists, rowName(parsed.rows[*refused]) + " exists");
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
    const int64_t table = access::authorizedTable(write, batch->request,
                                                  {&*batch->request.queryOwner, &parsed.owner});
    if (const auto refused = write.updateBatch(table, batch->rows())) {
      const RowWrite& row = parsed.rows[refused->index];
      if (refused->missing) throw ServiceError(ResultCode::RowNotFound, rowName(row) + " not found");
      throw ServiceError(
          ResultCode::EntityTagMismatch,
          rowName(row) + ": entity tag " + quoted(row.etag) + " is not the stored one");
    }
  };
}

// Keys that do not exist are passed over.
WriteWork deleteRows(const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  access::extraQueryOwner(request);
  auto parsed = std::make_shared<const RowKeysRequest>(parseRowKeys(body));
  return [request, parsed](WriteTransaction& write) {
    const int64_t table =
        access::authorizedTable(write, request, {&parsed->owner, access::extraQueryOwner(request)});
    write.removeBatch(table, parsed->partition, parsed->rowKeys);
  };
}

}  // namespace operations
}  // namespace server
}  // namespace vela
