// Helpers shared by the commands that read and write rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DataFormat.h"
#include "Output.h"
#include "Pager.h"
#include "ScanRequest.h"
#include "Session.h"
#include "vela/DynamicRow.h"

namespace velatable {

// The named file, or standard input for "" or "-". The format is the given
// one, else that of the file's extension; standard input is JSON lines
// unless told otherwise.
struct RowInput {
  std::string file;
  std::string format;
};
std::vector<vela::DynamicRow> readAllRows(const RowInput& input);

// Writes rows in requests of at most the service's batch size; a refusal
// names the rows of the refused request and says that those before it are
// written.
enum class WriteKind { Add, Update };
void writeRows(Session& session, const Target& table, const std::vector<vela::DynamicRow>& rows,
               WriteKind kind, std::optional<int32_t> schemaVersion);

// One addRows or updateRows request of these rows.
vela::Status sendRows(const Session& session, const Target& table,
                      const std::vector<vela::DynamicRow>& rows, WriteKind kind,
                      std::optional<int32_t> schemaVersion);

// One page of a scan: of a partition through scanRows, of the whole table
// through the tool extension. A refusal throws CommandError.
RowPage scanPage(Session& session, const Target& table, const ScanRequest& request,
                 int32_t pageNumber, int32_t pageSize);
// The page after a row (none: the first page), for reading every page.
RowPage scanPageAfter(Session& session, const Target& table, const ScanRequest& request,
                      const std::optional<vela::RowPosition>& after, int32_t pageSize);

// Every page of the scan, row by row through writer, which is finished after
// the last; returns how many rows passed.
size_t writeEveryPage(Session& session, const Target& table, const ScanRequest& request,
                      int32_t pageSize, RowWriter& writer);

// After a scan or count that passed no row: when a sample of the rows says
// why none could (emptyScanHint), a note on standard error. A failure to get
// the sample is passed over: the scan's own answer stands.
void noteWhyNoRowPassed(const Session& session, const Target& table, const ScanRequest& request);

// "berlin/u0001", the way messages name a row.
std::string rowPath(const vela::DynamicRow& row);

}  // namespace velatable
