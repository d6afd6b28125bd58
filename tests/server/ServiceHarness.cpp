#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <system_error>

#include "domain/JsonWriter.h"
#include "storage/Database.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {
namespace testing {

int Reply::code() const { return json.at("code").as_integer(); }

// The service works on *storage_, so the storage must be built first and destroyed last. The order
// of the members in the class ensures both.
ServiceHarness::ServiceHarness(const std::string& databasePath)
    : storage_(openStorage(databasePath, 2)), service_(std::make_unique<TableService>(*storage_)) {}

const std::string& ServiceHarness::sqliteFile() const {
  // The cast to a reference throws std::bad_cast if the store is not a SQLite one.
  return dynamic_cast<const SqliteStorage&>(*storage_).path();
}

Reply ServiceHarness::call(const std::string& method, const std::string& target,
                           const std::string& body) {
  Answer answer = service_->answer(method, target, body);
  std::error_code error;
  // With an error_code the parser reports bad JSON instead of throwing, so the failure can show
  // the offending text.
  web::json::value json = web::json::value::parse(answer.body, error);
  EXPECT_FALSE(error) << "the answer is JSON: " << answer.body;
  return Reply{answer.status, answer.body, json};
}

void ServiceHarness::makeNamespaceAndTable(const std::string& ns, const std::string& table) {
  ASSERT_EQ(call("POST", "/thirdtable/namespace/" + ns + "?owner=app1").code(), 10000);
  ASSERT_EQ(call("POST", "/thirdtable/table/" + ns + "/" + table + "?owner=app1").code(), 10000);
}

Reply ServiceHarness::addRows(const std::string& rowsJson, const std::string& extra) {
  // extra is pasted right behind the array and needs its own leading comma, such as
  // ,"schemaVersion":3.
  return call("POST", "/thirdtable/table/ns/t/row/batch",
              R"({"owner":"app1","rows":)" + rowsJson + extra + "}");
}

web::json::value ServiceHarness::scanAll(const std::string& partition) {
  std::string body = R"({"owner":"app1","page":0,"pageSize":1000,"partition":)";
  appendJsonString(body, partition);
  body += R"(,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})";
  const Reply reply = call("POST", "/thirdtable/table/ns/t/data", body);
  EXPECT_EQ(reply.code(), 10000) << reply.body;
  return reply.data().at("rows");
}

std::string rowJson(const std::string& partition, const std::string& rowKey,
                    const std::string& fieldsJson, const std::string& etag, bool force) {
  std::string text = R"({"etag":)";
  appendJsonString(text, etag);
  // fieldsJson goes in unescaped because it is JSON already; the other texts are plain and get
  // quoted.
  text += R"(,"fields":)" + fieldsJson;
  if (force) text += R"(,"force":1)";
  text += R"(,"partition":)";
  appendJsonString(text, partition);
  text += R"(,"rowKey":)";
  appendJsonString(text, rowKey);
  return text + "}";
}

std::string fieldJson(const std::string& name, int type, const std::string& value) {
  std::string text = R"({"name":)";
  appendJsonString(text, name);
  text += R"(,"type":)" + std::to_string(type) + R"(,"value":)";
  appendJsonString(text, value);
  return text + "}";
}

}  // namespace testing
}  // namespace server
}  // namespace vela
