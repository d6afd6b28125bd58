// The raw baselines: the same HTTP exchanges as the library's operations,
// byte for byte, written straight against cpprestsdk the way a careful
// caller would: a new client per call (the library's own form) or one client
// kept for every call (a host's strongest form), JSON objects built from
// vectors of moved members, the answer read as text and parsed, rows filled
// straight from the parsed answer.
#pragma once

#include <cpprest/base_uri.h>
#include <cpprest/http_client.h>
#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRow.h"

namespace vela {
namespace bench {

class RawClient {
 public:
  // kept: one cpprestsdk client, and so its kept-alive connection, for
  // every call; else a new client per call.
  RawClient(const std::string& baseAddress, const std::u16string& owner, bool kept = false);

  bool createNamespace(const std::u16string& namespaceName) const;
  bool existTable(const std::u16string& namespaceName, const std::u16string& tableName) const;
  std::shared_ptr<BenchRow> getRow(const std::u16string& namespaceName,
                                   const std::u16string& tableName,
                                   const std::u16string& partitionKey,
                                   const std::u16string& rowKey) const;
  bool addRows(const std::u16string& namespaceName, const std::u16string& tableName,
               const std::vector<BenchRow>& rows) const;
  // Partition p1, age >= kMinimumAge, page kScanPage of pageSize rows.
  std::vector<std::shared_ptr<BenchRow>> scanRows(const std::u16string& namespaceName,
                                                  const std::u16string& tableName,
                                                  int pageSize) const;

  // The body that addRows sends.
  web::json::value addRowsBody(const std::vector<BenchRow>& rows) const;

 private:
  // Sends the request; the parsed answer on status 200, else the JSON null.
  web::json::value exchange(const web::http::method& method, const std::string& pathAndQuery,
                            const web::json::value& body) const;

  web::uri base_;
  std::string owner_;
  std::shared_ptr<web::http::client::http_client> kept_;
};

}  // namespace bench
}  // namespace vela
