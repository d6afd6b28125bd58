// Helpers shared by the commands that read and write rows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GenericRow.h"
#include "RowSource.h"
#include "ScanRequest.h"
#include "Session.h"
#include "vela/TableStore.h"

namespace velatable {

// Makes the empty rows that the library fills on a read.
vela::HttpClient::TableStore::RowFactory genericRowFactory();

// The rows of a read, which genericRowFactory() made.
std::vector<GenericRow> toGenericRows(const std::vector<std::shared_ptr<vela::ITableRow>>& rows);

// The library borrows rows by plain pointer for the length of a write.
std::vector<vela::ITableRow*> borrow(std::vector<GenericRow>& rows);

// The named file, or standard input for "" or "-". The format is the given
// one, else that of the file's extension, else JSON lines.
struct RowInput {
  std::string file;
  std::string format;
};
std::vector<GenericRow> readAllRows(const RowInput& input);

// Why the service refused to write these rows, found by reading the first
// few of them back: a row that already exists (for an add), a row that is
// missing or whose entity tag is stale (for an update).
enum class WriteKind { Add, Update };
std::optional<std::string> diagnoseRefusedRows(Session& session, const std::string& ns,
                                               const std::string& table,
                                               const std::vector<GenericRow>& rows, WriteKind kind);

// One page of a scan. An empty page is checked: a failed run or a missing
// table throws CommandError.
std::vector<GenericRow> scanPage(Session& session, const std::string& ns, const std::string& table,
                                 const ScanRequest& request, int32_t pageNumber, int32_t pageSize);

// "berlin/u0001", the way messages name a row.
std::string rowPath(const GenericRow& row);

}  // namespace velatable
