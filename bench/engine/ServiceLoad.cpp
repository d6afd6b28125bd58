#include "ServiceLoad.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ProcessUsage.h"
#include "RawSqlite.h"

namespace vela {
namespace bench {
namespace {

// The stored fields {"name":…,"age":…} of row i as the wire's typed fields.
std::string wireFieldsOf(int64_t i) {
  // Every value goes out as a quoted string, numbers and booleans too, with the type number beside
  // it: row 142 sends "142.25" as its score.
  const std::string n = std::to_string(i);
  return R"([{"name":"name","type":0,"value":"person )" + n +
         R"("},{"name":"age","type":1,"value":")" + std::to_string(i % 100) +
         R"("},{"name":"score","type":2,"value":")" + n +
         R"(.25"},{"name":"active","type":3,"value":"true"}])";
}

// Success is the code in the body, whatever the HTTP status. The error quotes at most 300
// characters, as an answer may be a whole page of rows.
void expectOk(const testing::RawResponse& response, const std::string& what) {
  if (response.body().find("\"code\":10000") == std::string::npos)
    throw std::runtime_error(what + ": " + response.body().substr(0, 300));
}

}  // namespace

void call(Client& client, const std::string& method, const std::string& target,
          const std::string& body) {
  expectOk(client.send(method, target, body), method + " " + target);
}

// The partition is inserted unescaped, so it must hold nothing that JSON would escape. A count of
// 0 gives an empty rows array.
std::string addRowsBody(int64_t first, int64_t count, const std::string& partition) {
  std::string body = R"({"owner":"bench","rows":[)";
  for (int64_t i = first; i < first + count; ++i) {
    if (i > first) body += ",";
    body += R"({"etag":"","fields":)" + wireFieldsOf(i) + R"(,"partition":")" + partition +
            R"(","rowKey":"k)" + std::to_string(10000000 + i) + R"("})";
  }
  return body + "]}";
}

void addBatch(Client& client, const std::string& table, const std::string& partition, int64_t first,
              int64_t count) {
  const std::string body = addRowsBody(first, count, partition);
  expectOk(client.send("POST", "/thirdtable/table/bench/" + table + "/row/batch", body), "addRows");
}

std::string ageAtLeast(int64_t minAge) {
  return R"({"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":")" +
         std::to_string(minAge) + R"("}}]})";
}

int64_t scanPage(Client& client, const std::string& table, const std::string& partition,
                 const std::string& filterJson, int64_t page, int64_t pageSize, bool& hasMore,
                 bool countRows) {
  const std::string body = R"({"owner":"bench","partition":")" + partition + R"(","page":)" +
                           std::to_string(page) + R"(,"pageSize":)" + std::to_string(pageSize) +
                           R"(,"filterConditionList":)" + filterJson + "}";
  const auto response = client.send("POST", "/thirdtable/table/bench/" + table + "/data", body);
  expectOk(response, "scanRows");
  const std::string& text = response.body();
  // In the page's head, before its rows.
  hasMore = std::string_view(text).substr(0, 64).find("\"hasMore\":true") != std::string_view::npos;
  if (!countRows) return -1;
  int64_t rows = 0;
  for (std::size_t at = text.find("\"rowKey\""); at != std::string::npos;
       at = text.find("\"rowKey\"", at + 1))
    ++rows;
  return rows;
}

void resetPeakRss(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

double peakRssMiB(pid_t pid) {
  return static_cast<double>(testing::readProcessMemory(pid).peakKiB) / 1024.0;
}

}  // namespace bench
}  // namespace vela
