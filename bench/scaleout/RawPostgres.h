// The limit B8 measures the service against: raw libpq clients writing the
// same rows into the service's own row table, each batch of 1,000 rows one
// multi-row INSERT (one round trip, one commit), no service in between.
#pragma once

#include <string>

namespace vela {
namespace bench {

// Makes the row table (the service's columns and key) in the database at uri.
void createRawRowTable(const std::string& uri);

// Rows/s of `clients` connections, each writing `batches` batches of 1,000
// rows into a table id of its own.
double rawPostgresRowsPerSecond(const std::string& uri, int clients, int batches);

}  // namespace bench
}  // namespace vela
