// The limit B8 measures the service against: raw libpq clients writing the
// same rows into the service's own row table, no service in between, each
// client on a kept connection with its statements and values made before
// the clock starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vela {
namespace bench {

// How a raw client sends its batches of 1,000 rows.
enum class RawForm {
  Insert,          // one prepared multi-row INSERT per batch, one commit each
  Copy,            // one binary COPY per batch, one commit each
  CopyOneCommit,   // a binary COPY per batch, all of a client's batches in one transaction
};

const char* nameOf(RawForm form);
const std::vector<RawForm>& rawForms();

// Makes the row table (the service's columns and key) in the database at uri.
void createRawRowTable(const std::string& uri);

struct RawFigures {
  double rowsPerSecond = 0;
  double postgresCpuSeconds = 0;  // what postgresCpu counted while the clients wrote
  double clientCpuSeconds = 0;    // this process's, while they wrote
};

// `clients` connections, each writing `batches` batches of 1,000 rows into a
// table id of its own. postgresCpu: the database server's CPU seconds so
// far, read before the first batch and after the last, while the
// connections are open.
RawFigures rawPostgresWrites(const std::string& uri, int clients, int batches, RawForm form,
                             const std::function<double()>& postgresCpu);

}  // namespace bench
}  // namespace vela
