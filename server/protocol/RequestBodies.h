// The request bodies of the row operations, parsed and checked. Each parse
// function takes the raw body and either returns the whole request, every
// value checked against its type and every limit applied, or throws a
// ServiceError ("bad request" or "too large"), so an operation never starts
// on a body that it would have to refuse half-way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/ScanFilter.h"
#include "domain/Value.h"

namespace vela {
namespace server {

// One row of addRows or updateRows. force is "force":1: written whatever is
// stored (the client's entity tag "*"). Fields hold one entry per name, a
// later field of a name replacing an earlier one in place.
struct RowWrite {
  std::string partition;
  std::string rowKey;
  std::string etag;
  bool force = false;
  std::vector<Field> fields;
};

struct AddRowsRequest {
  std::string owner;
  std::vector<RowWrite> rows;
  std::optional<int32_t> schemaVersion;
};

struct UpdateRowsRequest {
  std::string owner;
  std::vector<RowWrite> rows;
};

// deleteRows and getRow: row keys of one partition.
struct RowKeysRequest {
  std::string owner;
  std::string partition;
  std::vector<std::string> rowKeys;
};

struct ScanRowsRequest {
  std::string owner;
  std::string partition;
  ScanFilter filter;
  int64_t page = 0;
  int64_t pageSize = 0;  // as sent; 0 asks for the default
};

// The tool extensions' count and scan. The scan's body is scanRows' with the
// partition optional (absent: the whole table); a count's body has no
// paging and its filter is optional too.
struct ToolRowsRequest {
  std::string owner;
  std::optional<std::string> partition;
  ScanFilter filter;
  int64_t page = 0;
  int64_t pageSize = 0;  // as sent; 0 asks for the default
  // The scan's "after": the page holds the rows strictly after this
  // (partition, row key), and page is 0. Within the body's partition if it
  // names one.
  std::optional<std::pair<std::string, std::string>> after;
};

AddRowsRequest parseAddRows(std::string_view body);
// The same with the RapidJSON reader alone, as parseAddRows reads a body
// the quick reader (protocol/RowBatchReader.h) declines.
AddRowsRequest parseAddRowsThoroughly(std::string_view body);
UpdateRowsRequest parseUpdateRows(std::string_view body);
RowKeysRequest parseRowKeys(std::string_view body);
ScanRowsRequest parseScanRows(std::string_view body);
ToolRowsRequest parseToolScan(std::string_view body);
ToolRowsRequest parseToolCount(std::string_view body);

// The checks that path names and owners share with the body's names:
// non-empty ("bad request"), at most maxBytes long ("too large"), valid UTF-8.
// what names the value in the message ("namespace name").
void checkName(const std::string& value, std::size_t maxBytes, const std::string& what);

}  // namespace server
}  // namespace vela
