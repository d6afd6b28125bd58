// Field filters inside SQLite's query: the SQL function vela_filter(fields, f)
// is true when the stored fields pass the scan filter f, a pointer bound with
// bindFilter (one reader for every row of the query). It runs the service's own typed comparison
// (domain/FilterEvaluation.h) on the stored text, so SQL and the rules
// cannot differ, while rows that fail never leave SQLite.
#pragma once

#include "domain/ScanFilter.h"
#include "domain/StoredFieldsReader.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

// Makes vela_filter known to the connection.
void registerFilterFunction(Connection& connection);

// Binds filter, which must outlive the query's steps, to parameter index.
void bindFilter(Query& query, int index, StoredFieldsFilter& filter);

}  // namespace server
}  // namespace vela
