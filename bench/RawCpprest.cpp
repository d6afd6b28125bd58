#include "RawCpprest.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_client.h>

#include <charconv>
#include <utility>

#include "CpprestJson.h"
#include "Workload.h"

namespace vela {
namespace bench {
namespace {

using web::json::value;

std::u16string utf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }

// Percent-encodes the UTF-8 bytes, so that a slash in a name cannot split the path: a/b becomes
// a%2Fb.
std::string segment(const std::u16string& name) { return web::uri::encode_data_string(utf8(name)); }

// The shortest text that reads back as the same value, as the row mapping
// writes a Double.
std::string shortest(double number) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 suffice. to_chars writes no terminator, hence the string ends at written.ptr.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, number);
  return std::string(text, written.ptr);
}

// The value travels as text whatever its kind, and type tells the kinds apart: 0 for name, 1 for
// age, 2 for score and 3 for active.
value column(const char* name, int type, std::string text) {
  Members members;
  members.reserve(3);
  members.emplace_back("name", value::string(name));
  members.emplace_back("type", value::number(type));
  members.emplace_back("value", value::string(std::move(text)));
  // false lets cpprestsdk sort the members by name, so the order they are appended in does not
  // reach the wire.
  return value::object(std::move(members), false);
}

value rowObject(const BenchRow& row) {
  std::vector<value> fields;
  fields.reserve(4);
  fields.push_back(column("name", 0, utf8(row.name)));
  fields.push_back(column("age", 1, std::to_string(row.age)));
  fields.push_back(column("score", 2, shortest(row.score)));
  fields.push_back(column("active", 3, row.active ? "true" : "false"));
  Members members;
  members.reserve(4);
  members.emplace_back("partition", value::string(utf8(row.getPartitionKey())));
  members.emplace_back("rowKey", value::string(utf8(row.getRowKey())));
  members.emplace_back("etag", value::string(utf8(row.getETag())));
  members.emplace_back("fields", value::array(std::move(fields)));
  return value::object(std::move(members), false);
}

// The JSON null that exchange returns for a bad status has no fields, so it gives false here
// without a separate test.
bool isSuccess(const value& answer) {
  return answer.has_integer_field("code") && answer.at("code").as_number().to_int64() == 10000;
}

// Answers carry the columns as direct members with JSON types, unlike the fields array of text
// values that rowObject sends. A missing or mistyped member throws. age goes through to_int64
// because as_integer is limited to 32 bits.
void fill(BenchRow& row, const web::json::object& object) {
  row.setPartitionKey(utf16(object.at("partition").as_string()));
  row.setRowKey(utf16(object.at("rowKey").as_string()));
  row.setETag(utf16(object.at("etag").as_string()));
  row.name = utf16(object.at("name").as_string());
  row.age = object.at("age").as_number().to_int64();
  row.score = object.at("score").as_double();
  row.active = object.at("active").as_bool();
}

// The pointer leads into answer and is valid just as long as that value lives, so callers keep the
// answer in a local. Null means a refused request or data without a rows array.
const web::json::array* answerRows(const value& answer) {
  if (!isSuccess(answer)) return nullptr;
  const value& data = answer.at("data");
  if (!data.has_array_field("rows")) return nullptr;
  return &data.at("rows").as_array();
}

std::string tablePath(const std::u16string& namespaceName, const std::u16string& tableName,
                      const char* tail) {
  return "/thirdtable/table/" + segment(namespaceName) + "/" + segment(tableName) + tail;
}

}  // namespace

RawClient::RawClient(const std::string& baseAddress, const std::u16string& owner, bool kept)
    : base_(baseAddress),
      owner_(utf8(owner)),
      kept_(kept ? std::make_shared<web::http::client::http_client>(base_) : nullptr) {}

value RawClient::exchange(const web::http::method& method, const std::string& pathAndQuery,
                          const value& body) const {
  web::http::http_request request(method);
  request.set_request_uri(web::uri(pathAndQuery));
  request.headers().add(web::http::header_names::accept, "application/json");
  request.set_body(body);
  web::http::http_response response =
      kept_ ? kept_->request(request).get()
            : web::http::client::http_client(base_).request(request).get();
  if (response.status_code() != web::http::status_codes::OK) {
    response.extract_string(true).get();
    return value::null();
  }
  return value::parse(response.extract_string().get());
}

bool RawClient::createNamespace(const std::u16string& namespaceName) const {
  const value answer = exchange(web::http::methods::POST,
                                "/thirdtable/namespace/" + segment(namespaceName) +
                                    "?owner=" + web::uri::encode_data_string(owner_),
                                value::null());
  return isSuccess(answer);
}

// false covers both an absent table and a failed request; a caller cannot tell them apart.
bool RawClient::existTable(const std::u16string& namespaceName,
                           const std::u16string& tableName) const {
  const value answer =
      exchange(web::http::methods::GET,
               "/thirdtable/namespace/" + segment(namespaceName) + "/table/" + segment(tableName),
               value::null());
  return isSuccess(answer) && answer.has_boolean_field("data") && answer.at("data").as_bool();
}

std::shared_ptr<BenchRow> RawClient::getRow(const std::u16string& namespaceName,
                                            const std::u16string& tableName,
                                            const std::u16string& partitionKey,
                                            const std::u16string& rowKey) const {
  Members members;
  members.reserve(3);
  members.emplace_back("owner", value::string(owner_));
  members.emplace_back("partition", value::string(utf8(partitionKey)));
  members.emplace_back("rowKeys", value::array({value::string(utf8(rowKey))}));
  const value answer =
      exchange(web::http::methods::POST, tablePath(namespaceName, tableName, "/rowkeys"),
               value::object(std::move(members), false));
  const web::json::array* rows = answerRows(answer);
  // An element without rowKey is taken as a row that was not found; fill would throw on it.
  if (rows == nullptr || rows->size() == 0 || !rows->at(0).has_field("rowKey")) return nullptr;
  auto row = std::make_shared<BenchRow>();
  fill(*row, rows->at(0).as_object());
  return row;
}

value RawClient::addRowsBody(const std::vector<BenchRow>& rows) const {
  std::vector<value> objects;
  objects.reserve(rows.size());
  for (const BenchRow& row : rows) objects.push_back(rowObject(row));
  Members members;
  members.reserve(2);
  members.emplace_back("owner", value::string(owner_));
  members.emplace_back("rows", value::array(std::move(objects)));
  return value::object(std::move(members), false);
}

bool RawClient::addRows(const std::u16string& namespaceName, const std::u16string& tableName,
                        const std::vector<BenchRow>& rows) const {
  return isSuccess(exchange(web::http::methods::POST,
                            tablePath(namespaceName, tableName, "/row/batch"), addRowsBody(rows)));
}

std::vector<std::shared_ptr<BenchRow>> RawClient::scanRows(const std::u16string& namespaceName,
                                                           const std::u16string& tableName,
                                                           int pageSize) const {
  // The filter nests: one column comparison in fieldFilters, joined by MUST_PASS_ALL in the
  // condition, which sits beside the paging members. The age bound is sent as text with type 1, as
  // in a written row.
  std::vector<value> fieldFilters;
  {
    Members filter;
    filter.reserve(2);
    filter.emplace_back("compareOp", value::string("GREATER_OR_EQUAL"));
    filter.emplace_back("field", column("age", 1, std::to_string(kMinimumAge)));
    fieldFilters.push_back(value::object(std::move(filter), false));
  }
  Members condition;
  condition.reserve(2);
  condition.emplace_back("condition", value::string("MUST_PASS_ALL"));
  condition.emplace_back("fieldFilters", value::array(std::move(fieldFilters)));
  Members members;
  members.reserve(5);
  members.emplace_back("owner", value::string(owner_));
  members.emplace_back("partition", value::string(utf8(kPartition)));
  members.emplace_back("filterConditionList", value::object(std::move(condition), false));
  members.emplace_back("page", value::number(kScanPage));
  members.emplace_back("pageSize", value::number(pageSize));
  const value answer =
      exchange(web::http::methods::POST, tablePath(namespaceName, tableName, "/data"),
               value::object(std::move(members), false));

  std::vector<std::shared_ptr<BenchRow>> result;
  const web::json::array* rows = answerRows(answer);
  // A failed scan gives the same empty vector as one without matches, so a caller has to check for
  // the count it expects.
  if (rows == nullptr) return result;
  result.reserve(rows->size());
  for (const value& element : *rows) {
    auto row = std::make_shared<BenchRow>();
    fill(*row, element.as_object());
    result.push_back(std::move(row));
  }
  return result;
}

}  // namespace bench
}  // namespace vela
