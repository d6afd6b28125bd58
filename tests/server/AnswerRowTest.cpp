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
      // Every byte escaped at its longest (\u00XX): the bound's own case.
      {std::string("\x00\x1F", 2), "\x01", "\x02", encodeStoredFields({})},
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
    // Scans measure a row before it is written only when this bound could
    // pass the limit: it must never be below the row.
    EXPECT_GE(answerRowBytesAtMost(row), answerRowBytes(row)) << row.partition;
    EXPECT_GE(answerRowBytesAtMost(kept), answerRowBytes(kept)) << row.partition;
    JsonWriter one;
    writeAnswerRow(one, row);
    EXPECT_EQ(answerRowBytes(row), one.text().size());
  }
}

// Texts are scanned a word at a time for bytes to escape: each byte that
// needs one, and its neighbours that do not, at every place of a word and
// across the word's edge, in texts shorter and longer than a word.
TEST(AnswerRowTest, EveryByteThatNeedsAnEscapeGetsOneWhereverItStands) {
  const auto expected = [](unsigned char byte) -> std::string {
    switch (byte) {
      case '"': return "\\\"";
      case '\\': return "\\\\";
      case '\n': return "\\n";
      case '\t': return "\\t";
      case 0x00: return "\\u0000";
      case 0x01: return "\\u0001";
      case 0x1F: return "\\u001f";
      default: return std::string(1, static_cast<char>(byte));
    }
  };
  const unsigned char bytes[] = {0x00, 0x01, 0x1F, '"', '\\', '\n', '\t',
                                 0x20, '!', '#', '[', ']', 0x7F, 0x80, 0xFF};
  for (std::size_t length : {1, 7, 8, 9, 16, 17}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char byte : bytes) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out, "\"" + std::string(at, 'a') + expected(byte) + std::string(length - at - 1, 'a') + "\"")
            << "byte " << int{byte} << " at " << at << " of " << length;
        EXPECT_EQ(jsonStringBytes(text), out.size());
      }
    }
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
