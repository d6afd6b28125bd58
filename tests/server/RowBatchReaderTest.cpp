// The quick reading of row batches: what it takes it reads exactly as the
// thorough reading does, and it declines every body that the thorough
// reading refuses or that is not of the usual shape.
#include <gtest/gtest.h>

#include <string>

#include "domain/StoredFields.h"
#include "protocol/RequestBodies.h"
#include "protocol/RowBatchReader.h"

namespace vela {
namespace server {
namespace {

// The same body with an unknown member first, which the quick reading
// declines and the thorough one ignores.
std::string thoroughOnly(const std::string& body) { return "{\"zz\":[{}]," + body.substr(1); }

// Compares by position, so the order of rows and of fields counts. A failed ASSERT only leaves
// this helper, not the test that called it; it is there to keep the indexes below within both
// vectors.
void expectSameRows(const std::vector<RowWrite>& a, const std::vector<RowWrite>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].partition, b[i].partition);
    EXPECT_EQ(a[i].rowKey, b[i].rowKey);
    EXPECT_EQ(a[i].etag, b[i].etag);
    EXPECT_EQ(a[i].force, b[i].force);
    ASSERT_EQ(a[i].fields.size(), b[i].fields.size());
    for (std::size_t f = 0; f < a[i].fields.size(); ++f) {
      EXPECT_EQ(a[i].fields[f].name, b[i].fields[f].name);
      EXPECT_EQ(a[i].fields[f].value, b[i].fields[f].value);
    }
  }
}

const char* const kBodies[] = {
    R"({"owner":"o","rows":[]})",
    R"({"rows":[{"fields":[],"rowKey":"r","etag":"","partition":"p"}],"owner":"o","schemaVersion":-7})",
    // escapes, a surrogate pair, bytes beyond ASCII, a key of NUL
    R"({"owner":"\u00e9l\"\\","rows":[{"partition":"a\/b\n\ud83d\ude00","rowKey":"\u0000","etag":"x","force":0,)"
    R"("fields":[{"value":"caf\u00e9 \t","type":0,"name":"s"},{"name":"l","type":1,"value":"+007"},)"
    R"({"name":"d","type":2,"value":"1e3"},{"name":"b","type":3,"value":"false"}]}]})",
    // a later field of a name replaces the earlier one in place; force 1
    R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"*","force":1,"fields":[)"
    R"({"name":"a","type":1,"value":"5"},{"name":"b","type":3,"value":"true"},{"name":"a","type":0,"value":"x"}]},)"
    R"({"partition":"p","rowKey":"s","etag":"","fields":[{"name":"a","type":2,"value":"-0"}]}]})",
    R"({"owner":"o","schemaVersion":2147483647,"rows":[{"partition":"p","rowKey":"r","etag":"","fields":[]}]})",
    // numbers whose stored text is not the sent one
    R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"x","type":2,"value":"0.1"},)"
    R"({"name":"y","type":2,"value":"-2.5E-300"},{"name":"z","type":1,"value":"-9223372036854775808"},)"
    R"({"name":"q\"\u0001","type":0,"value":"\\"}]}]})",
};

TEST(RowBatchReaderTest, TakesWhatTheThoroughReadingGives) {
  for (const std::string body : kBodies) {
    const std::optional<QuickBatch> quick = readBatchQuickly(body, "rows", true);
    ASSERT_TRUE(quick) << body;
    const AddRowsRequest thorough = parseAddRows(thoroughOnly(body));
    EXPECT_EQ(quick->owner, thorough.owner) << body;
    EXPECT_EQ(quick->schemaVersion.has_value(), thorough.schemaVersion.has_value()) << body;
    if (thorough.schemaVersion) {
      EXPECT_EQ(*quick->schemaVersion, *thorough.schemaVersion) << body;
    }
    expectSameRows(quick->rows, thorough.rows);
  }
  const std::string update =
      R"({"owner":"o","condition":[{"partition":"p","rowKey":"r","etag":"e1","fields":[{"name":"n","type":1,"value":"1"}]}]})";
  ASSERT_TRUE(readBatchQuickly(update, "condition", false));
  expectSameRows(readBatchQuickly(update, "condition", false)->rows,
                 parseUpdateRows(thoroughOnly(update)).rows);
}

// Fields read straight into stored form: the very text the thorough
// reading's fields are stored as, into a buffer kept from row to row. A name
// twice in a row declines it (the thorough reading replaces in place).
TEST(RowBatchReaderTest, WritesTheStoredTextOfTheThoroughReading) {
  for (const std::string body : kBodies) {
    const AddRowsRequest thorough = parseAddRows(thoroughOnly(body));
    QuickRowReader reader(body, "rows", true);
    ASSERT_TRUE(reader.opened()) << body;
    std::string stored = "left from before";
    for (const RowWrite& expected : thorough.rows) {
      RowWrite row;
      const bool nameTwice = body.find(R"({"name":"a","type":0,"value":"x"})") != std::string::npos &&
                             expected.rowKey == "r";
      ASSERT_EQ(reader.next(row, stored), !nameTwice) << body;
      if (nameTwice) break;
      EXPECT_EQ(row.partition, expected.partition);
      EXPECT_EQ(row.rowKey, expected.rowKey);
      EXPECT_EQ(row.etag, expected.etag);
      EXPECT_EQ(row.force, expected.force);
      EXPECT_TRUE(row.fields.empty());
      EXPECT_EQ(stored, encodeStoredFields(expected.fields)) << body;
    }
  }
}

// Declining is an empty optional, not an error: the reader gives no reason, and these cases cannot
// tell one ground from another. It therefore matters that a case is wrong only in the way its
// label says, or it would pass for another cause.
TEST(RowBatchReaderTest, DeclinesWhatItDoesNotKnowOrWhatFailsACheck) {
  const std::string row = R"({"partition":"p","rowKey":"r","etag":"","fields":[]})";
  // The lambda is called on the spot so that the result can be const. It joins 1001 copies of the
  // complete row above, so the single rows give no ground for declining and the number does.
  const std::string rows1001 = [&] {
    std::string rows;
    for (int i = 0; i < 1001; ++i) rows += (i ? "," : "") + row;
    return rows;
  }();
  const struct {
    const char* why;
    std::string body;
  } cases[] = {
      {"not JSON", R"({"owner":"o","rows":[)"},
      {"trailing text", R"({"owner":"o","rows":[]} x)"},
      {"not an object", R"([])"},
      {"an unknown member", R"({"owner":"o","rows":[],"other":1})"},
      {"an unknown row member", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[],"x":1}]})"},
      {"a member twice", R"({"owner":"o","owner":"o","rows":[]})"},
      {"a row member twice", R"({"owner":"o","rows":[{"partition":"p","partition":"q","rowKey":"r","etag":"","fields":[]}]})"},
      {"a field member twice", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"a","name":"b","type":0,"value":""}]}]})"},
      {"no owner", R"({"rows":[]})"},
      {"no rows", R"({"owner":"o"})"},
      {"an empty owner", R"({"owner":"","rows":[]})"},
      {"an owner of bad UTF-8", "{\"owner\":\"\xff\",\"rows\":[]}"},
      {"no etag", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","fields":[]}]})"},
      {"an empty partition", R"({"owner":"o","rows":[{"partition":"","rowKey":"r","etag":"","fields":[]}]})"},
      {"force 2", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","force":2,"fields":[]}]})"},
      {"force true", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","force":true,"fields":[]}]})"},
      {"a row that is no object", R"({"owner":"o","rows":[1]})"},
      {"a field of a reserved name", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"etag","type":0,"value":""}]}]})"},
      {"a field without value", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"a","type":0}]}]})"},
      {"a type beyond 3", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"a","type":4,"value":""}]}]})"},
      {"a type as a double", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"a","type":1.0,"value":"1"}]}]})"},
      {"a Long that is none", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"a","type":1,"value":"1.5"}]}]})"},
      {"a value of bad UTF-8", "{\"owner\":\"o\",\"rows\":[{\"partition\":\"p\",\"rowKey\":\"r\",\"etag\":\"\",\"fields\":[{\"name\":\"a\",\"type\":0,\"value\":\"\\udc00\"}]}]}"},
      {"a schema version beyond 32 bits", R"({"owner":"o","schemaVersion":2147483648,"rows":[]})"},
      {"a null etag", R"({"owner":"o","rows":[{"partition":"p","rowKey":"r","etag":null,"fields":[]}]})"},
      {"more rows than a batch takes", R"({"owner":"o","rows":[)" + rows1001 + "]}"},
  };
  // The flag is true for all of these, so the case with a schema version fails for its range and
  // not for being there at all.
  for (const auto& c : cases) EXPECT_FALSE(readBatchQuickly(c.body, "rows", true)) << c.why;
  // Here the number 1 would be fine; with the flag false the member itself is what makes the
  // reader decline.
  EXPECT_FALSE(readBatchQuickly(R"({"owner":"o","condition":[],"schemaVersion":1})", "condition", false))
      << "updateRows has no schema version";
}

}  // namespace
}  // namespace server
}  // namespace vela
