// Several velatable-server instances on one PostgreSQL database, and a raw
// protocol client for each thread of a test: the library points at one
// service per process, these tests spread one test's requests over all.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace vela {
namespace testing {

class Instances {
 public:
  // count servers on database (a PostgreSQL URI), started from the calling
  // thread, which must outlive them (see ServerProcess).
  Instances(const std::string& database, int count);

  int count() const { return static_cast<int>(servers_.size()); }
  ServerProcess& server(int index) { return *servers_[static_cast<std::size_t>(index)]; }
  // Starts the index-th server again after it was stopped or killed.
  void restart(int index);
  const std::string& database() const { return database_; }

 private:
  std::string database_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

// The parts of an answer the tests look at.
struct Reply {
  unsigned status = 0;  // 0: no answer (the connection failed)
  int code = 0;
  std::string body;
};

// One keep-alive connection to one instance, speaking as owner. Every call
// returns what came back; a broken connection is made again on the next call.
class ProtocolClient {
 public:
  // responseDeadline: how long a call waits for its answer.
  ProtocolClient(uint16_t port, std::string owner,
                 std::chrono::milliseconds responseDeadline = std::chrono::milliseconds(5000));

  Reply createNamespace(const std::string& ns);
  Reply deleteNamespace(const std::string& ns);
  Reply listTables(const std::string& ns);
  Reply existNamespace(const std::string& ns);
  Reply createTable(const std::string& ns, const std::string& table);
  Reply deleteTable(const std::string& ns, const std::string& table);
  // rows: the JSON row objects, comma-separated.
  Reply addRows(const std::string& ns, const std::string& table, const std::string& rows);
  Reply updateRows(const std::string& ns, const std::string& table, const std::string& rows);
  Reply getRow(const std::string& ns, const std::string& table, const std::string& partition,
               const std::string& rowKey);
  Reply scan(const std::string& ns, const std::string& table, const std::string& partition,
             int page, int pageSize);

  Reply send(const std::string& method, const std::string& target, const std::string& body);

 private:
  uint16_t port_;
  std::string owner_;
  std::chrono::milliseconds responseDeadline_;
  std::unique_ptr<server::testing::HttpClient> client_;
};

// A row object for addRows and updateRows with one Long field "n".
std::string rowJson(const std::string& partition, const std::string& rowKey, int64_t n,
                    const std::string& etag = "");
// The text of a string member ("etag") of the first row in an answer, or "".
std::string firstString(const std::string& body, const std::string& member);
// The row keys of a getRow or scan answer, in order.
std::vector<std::string> rowKeys(const std::string& body);

}  // namespace testing
}  // namespace vela
