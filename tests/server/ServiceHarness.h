// Runs requests through the service's rules on a throw-away database,
// without HTTP, and reads the answers back.
#pragma once

#include <cpprest/json.h>

#include <memory>
#include <string>

#include "service/TableService.h"
#include "storage/Storage.h"

namespace vela {
namespace server {
namespace testing {

struct Reply {
  unsigned status;
  std::string body;
  web::json::value json;  // the parsed body

  int code() const;
  const web::json::value& data() const { return json.at("data"); }
};

class ServiceHarness {
 public:
  // databasePath: any --db location (storage/Database.h).
  explicit ServiceHarness(const std::string& databasePath = ":memory:");

  Reply call(const std::string& method, const std::string& target,
             const std::string& body = "null");

  // Shorthands with owner "app1": namespace "ns" holding table "t".
  void makeNamespaceAndTable(const std::string& ns = "ns", const std::string& table = "t");
  // addRows of a rows array text to ns/t as app1.
  Reply addRows(const std::string& rowsJson, const std::string& extra = "");
  // The "rows" of a scan of partition p of ns/t, every row, as app1.
  web::json::value scanAll(const std::string& partition = "p");

  Storage& storage() { return *storage_; }
  // The file of a SQLite store.
  const std::string& sqliteFile() const;

 private:
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<TableService> service_;
};

// {"etag":…,"fields":[…],"partition":…,"rowKey":…} with fieldsJson as the
// fields array text.
std::string rowJson(const std::string& partition, const std::string& rowKey,
                    const std::string& fieldsJson = "[]", const std::string& etag = "",
                    bool force = false);
// {"name":…,"type":…,"value":…}
std::string fieldJson(const std::string& name, int type, const std::string& value);

}  // namespace testing
}  // namespace server
}  // namespace vela
