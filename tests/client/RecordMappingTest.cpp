// One field list for both APIs: a mapped row class with members of the
// host's own types (an enum, a time point, a UTF-8 string) and exact doubles,
// written through the thirteen operations and through vela::Client.
#include <gtest/gtest.h>

#include <chrono>

#include "ClientFixture.h"
#include "vela/RowMapping.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

enum class Colour { Red = 1, Blue = 7 };
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;
struct Utf8Text {
  std::string text;
};

}  // namespace
}  // namespace testing

// Specialised in vela, where the primary template lives, which is why the testing namespace is
// closed above and reopened below. The enum travels as its number: Blue is stored as 7 and written
// as a Long with the text "7". Loading is a plain cast, so a number without an enumerator is not
// refused here.
template <>
struct ColumnMapping<testing::Colour> {
  using Stored = int64_t;
  static Stored store(testing::Colour colour) { return static_cast<int64_t>(colour); }
  static testing::Colour load(Stored stored) { return static_cast<testing::Colour>(stored); }
};

template <>
struct ColumnMapping<testing::Instant> {
  using Stored = int64_t;
  // Counts milliseconds since the clock's epoch, the unit of Instant itself, so nothing is rounded
  // on the way out or back. load() must use the same unit.
  static Stored store(testing::Instant at) { return at.time_since_epoch().count(); }
  static testing::Instant load(Stored ms) {
    return testing::Instant(std::chrono::milliseconds(ms));
  }
};

// The member holds UTF-8 while the column holds UTF-16, so each direction converts once.
template <>
struct ColumnMapping<testing::Utf8Text> {
  using Stored = std::u16string;
  static Stored store(const testing::Utf8Text& value) { return detail::utf16Of(value.text); }
  static testing::Utf8Text load(const Stored& stored) { return {detail::utf8ForMessage(stored)}; }
};

namespace testing {
namespace {

// The order in columns() is the order of the fields in the request, and kFields below repeats it:
// moving a column here means moving it there too.
class Reading final : public MappedRow<Reading> {
 public:
  Colour colour = Colour::Red;
  Instant at{};
  Utf8Text label;
  double value = 0;
  std::optional<float> ratio;

  static constexpr auto columns() {
    return vela::columns(column(u"colour", &Reading::colour), column(u"at", &Reading::at),
                         column(u"label", &Reading::label), column(u"value", &Reading::value),
                         column(u"ratio", &Reading::ratio));
  }
};

Reading sample() {
  Reading row;
  row.setPartitionKey(u"p");
  row.setRowKey(u"r");
  row.colour = Colour::Blue;
  row.at = Instant(std::chrono::milliseconds(1767225600123));
  row.label.text = "\xF0\x9F\x98\x80 caf\xC3\xA9";
  row.value = 1e-7;
  // A float is widened to double for the wire, so 0.1f is sent as 0.10000000149011612, the double
  // equal to that float. Narrowing it on reading gives 0.1f again.
  row.ratio = 0.1f;
  return row;
}

// The middle piece is an ordinary literal because a raw string would keep the \x escapes as text
// instead of turning them into UTF-8 bytes.
constexpr char kFields[] =
    R"("fields":[{"name":"colour","type":1,"value":"7"},{"name":"at","type":1,"value":"1767225600123"},)"
    "{\"name\":\"label\",\"type\":0,\"value\":\"\xF0\x9F\x98\x80 caf\xC3\xA9\"},"
    R"({"name":"value","type":2,"value":"1e-07"},{"name":"ratio","type":2,"value":"0.10000000149011612"}])";

using RecordMappingTest = ClientFixture;

TEST_F(RecordMappingTest, BothAPIsSendTheSameExactFields) {
  Reading row = sample();
  ASSERT_TRUE(HttpClient::TableStore::addRows(u"s", u"t", {&row}));
  const Result<Record> record = toRecord(row);
  ASSERT_TRUE(record) << record.error().message;
  ASSERT_TRUE(client_.addRows("s", "t", {*record}));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Request 0 came from the row API and request 1 from the client. Both must contain the complete
  // field array, so a difference in order, type or digits in either one fails.
  EXPECT_NE(requests[0].body.find(kFields), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find(kFields), std::string::npos) << requests[1].body;
}

TEST_F(RecordMappingTest, ARecordReadByTheClientFillsTheRowExactly) {
  const Reading written = sample();
  // The record made for writing serves as the service's answer; only the entity tag, which
  // sample() leaves unset, is added by hand.
  Record answer = *toRecord(written);
  answer.etag = "e1";

  // Starts from the defaults, such as Red and no ratio, so matching values can only have come from
  // the record.
  Reading read;
  ASSERT_TRUE(readRecord(answer, read));
  EXPECT_EQ(read.getETag(), u"e1");
  EXPECT_EQ(read.getRowKey(), u"r");
  EXPECT_EQ(read.colour, Colour::Blue);
  EXPECT_EQ(read.at, written.at);
  EXPECT_EQ(read.label.text, written.label.text);
  EXPECT_EQ(read.value, 1e-7);
  EXPECT_EQ(read.ratio, 0.1f);

  // A field of another type than its member is an error, not a throw.
  answer.set("at", std::string("yesterday"));
  const Status mismatch = readRecord(answer, read);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, ErrorKind::InvalidArgument);
  EXPECT_NE(mismatch.error().message.find("\"at\""), std::string::npos);
}

class Note final : public MappedRow<Note> {
 public:
  std::u16string text;
  static constexpr auto columns() { return vela::columns(column(u"text", &Note::text)); }
};

TEST(RecordFromRow, RefusesTextThatIsNotUtf16NamingIt) {
  // Each would have become "k\uFFFD": two different keys would be one.
  const struct {
    std::u16string partition, rowKey, etag, text;
    const char* message;  // "" for a valid row
  } cases[] = {
      {u"k\xD800", u"r", u"", u"", "the partition key is not valid UTF-16: an unpaired surrogate at unit 1"},
      {u"p", u"k\xDBFF", u"", u"", "the row key is not valid UTF-16: an unpaired surrogate at unit 1"},
      {u"p", u"\xDC00k", u"", u"", "the row key is not valid UTF-16: an unpaired surrogate at unit 0"},
      {u"p", u"r", u"e\xD800\xD800", u"", "the entity tag is not valid UTF-16: an unpaired surrogate at unit 1"},
      {u"p", u"r", u"", u"a\xDFFF" u"z", "column \"text\" is not valid UTF-16: an unpaired surrogate at unit 1"},
      {u"p", u"k\xD83D\xDE00", u"", u"\xD83D\xDE00", ""},
  };
  for (const auto& c : cases) {
    Note row;
    row.setPartitionKey(c.partition);
    row.setRowKey(c.rowKey);
    row.setETag(c.etag);
    row.text = c.text;
    const Result<Record> record = toRecord(row);
    if (*c.message == 0) {
      ASSERT_TRUE(record) << record.error().message;
      EXPECT_EQ(record->rowKey, "k\xF0\x9F\x98\x80");
      EXPECT_EQ(std::get<std::string>(record->fields.at(0).value), "\xF0\x9F\x98\x80");
      continue;
    }
    ASSERT_FALSE(record) << c.message;
    EXPECT_EQ(record.error().kind, ErrorKind::InvalidArgument);
    EXPECT_EQ(record.error().message, c.message);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
