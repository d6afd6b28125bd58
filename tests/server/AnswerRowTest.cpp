// A row kept with its answer head is answered with the very bytes of a row
// whose keys are escaped on the way out, and its size is counted alike.
#include <gtest/gtest.h>

#include "domain/JsonWriter.h"
#include "domain/StoredFields.h"

namespace vela {
namespace server {
namespace {

TEST(AnswerRowTest, TheHeadGivesTheSameBytes) {
  const RowRecord rows[] = {
      {"p", "r", "e-1", encodeStoredFields({{"a", Value(int64_t{1})}, {"b\"", Value(std::string("x\n"))}})},
      {"p \"q\" \\", "k\x01\xC3\xA9", "", encodeStoredFields({})},
      {"", "", "tag", encodeStoredFields({{"d", Value(2.5)}, {"t", Value(true)}})},
  };
  for (const RowRecord& row : rows) {
    RowRecord kept = row;
    kept.head = answerHead(row.partition, row.rowKey, row.etag);
    kept.etag.clear();
    JsonWriter plain, fromHead;
    plain.beginArray();
    fromHead.beginArray();
    for (int twice = 0; twice < 2; ++twice) {  // the comma between rows too
      writeAnswerRow(plain, row);
      writeAnswerRow(fromHead, kept);
    }
    EXPECT_EQ(fromHead.endArray().text(), plain.endArray().text());
    EXPECT_EQ(answerRowBytes(kept), answerRowBytes(row)) << row.partition;
    JsonWriter one;
    writeAnswerRow(one, row);
    EXPECT_EQ(answerRowBytes(row), one.text().size());
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
