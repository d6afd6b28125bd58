/*
 * Builds a successful scan answer as JSON text, one row per key, with pageSize fixed at 2; keys go
 * in unescaped, so they must not contain quotes or backslashes.
 */
#include "ClientFixture.h"

namespace vela {
namespace testing {

std::string pageAnswer(const std::vector<std::string>& rowKeys, bool hasMore, int page) {
  std::string rows;
  for (const std::string& key : rowKeys) {
    rows += std::string(rows.empty() ? "" : ",") + R"({"partition":"p","rowKey":")" + key +
            R"(","etag":"e","n":1})";
  }
  return R"({"code":10000,"data":{"hasMore":)" + std::string(hasMore ? "true" : "false") +
         R"(,"page":)" + std::to_string(page) + R"(,"pageSize":2,"rows":[)" + rows + "]}}";
}

}  // namespace testing
}  // namespace vela
