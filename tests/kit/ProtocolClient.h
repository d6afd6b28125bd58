// The service's operations as raw protocol requests, for tests and
// benchmarks that speak to a server without the library: one keep-alive
// connection per client, the bodies written by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RawHttpClient.h"

namespace vela {
namespace testing {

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
  // rows: the JSON row objects, comma-separated. identity: the request's
  // Idempotency-Key, none when empty.
  Reply addRows(const std::string& ns, const std::string& table, const std::string& rows,
                const std::string& identity = "");
  Reply updateRows(const std::string& ns, const std::string& table, const std::string& rows,
                   const std::string& identity = "");
  Reply getRow(const std::string& ns, const std::string& table, const std::string& partition,
               const std::string& rowKey);
  Reply scan(const std::string& ns, const std::string& table, const std::string& partition,
             int page, int pageSize);

  Reply send(const std::string& method, const std::string& target, const std::string& body,
             const std::string& identity = "");

 private:
  uint16_t port_;
  std::string owner_;
  std::chrono::milliseconds responseDeadline_;
  std::unique_ptr<RawHttpClient> client_;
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
