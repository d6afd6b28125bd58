/*
 * Checks how a failed call is explained from what the SDK logged. The records of one call are
 * reduced to findings by readLogFindings, and explainFromLog turns those into one message, or into
 * none when the log shows no cause. QuietLogger supplies such records: a mark taken before a call
 * selects what was logged after it.
 */
#include "LogFindings.h"

#include <gtest/gtest.h>

namespace velatable {
namespace {

using Level = LogRecord::Level;

// Opens every case below. Only scheme, host and port of its URL appear in the message about an
// unreachable service; the path is cut off.
const LogRecord kRequest{Level::Info,
                         R"([VELASDK]{"method":"POST","url":"http://127.0.0.1:8765/thirdtable/table/demo/people/data"})"};

TEST(LogFindings, ExplainsWhatTheLogShows) {
  const struct {
    const char* what;
    std::vector<LogRecord> records;
    std::optional<std::string> explanation;
  } cases[] = {
      {"no answer: the service was not reached",
       {kRequest,
        {Level::Error,
         "[VELASDK][END_API_IMPLEMENTATION][A generic exception caught] message[Failed to connect to any "
         "resolved endpoint] (vela::HttpClient::TableStore::scanRows at TableStore.cpp:1)"}},
       "cannot reach the service at http://127.0.0.1:8765: Failed to connect to any resolved endpoint"},
      {"an HTTP error with the service's envelope",
       {kRequest,
        {Level::Error, "[VELASDK]TableStore::scanRows - code:404"},
        {Level::Info,
         R"([VELASDK]{"body":"{\"code\":10004,\"message\":\"no such table\"}","method":"POST","status":404,"url":"u"})"}},
       "table not found: no such table (HTTP 404)"},
      {"an HTTP error with a plain body",
       {kRequest,
        {Level::Error, "[VELASDK]TableStore::scanRows - code:500"},
        {Level::Info, R"([VELASDK]{"body":"boom","method":"POST","status":500,"url":"u"})"}},
       "the service answered HTTP 500: boom"},
      {"an exception after the answer, e.g. a bad row",
       {kRequest,
        {Level::Info, R"([VELASDK]{"body":"","method":"POST","status":200,"url":"u"})"},
        {Level::Error,
         "[VELASDK][END_API_IMPLEMENTATION][A generic exception caught] message[invalid stoll argument] (f at "
         "x:1)"}},
       "invalid stoll argument"},
      {"a clean 200: only the result code, which the log lacks, said no",
       {kRequest, {Level::Info, R"([VELASDK]{"body":"","method":"POST","status":200,"url":"u"})"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares optionals, so "no explanation" differs from an empty one. From an exception record
    // only the text inside message[...] is kept, and an envelope's inner JSON is decoded for its
    // message, while a plain body is quoted as it is.
    EXPECT_EQ(explainFromLog(readLogFindings(c.records)), c.explanation) << c.what;
  }
}

TEST(QuietLogger, KeepsRecordsFromAMark) {
  QuietLogger logger(false);
  logger.Log(u"[VELASDK]first");
  // Taken after the first record, so "first" must be missing from what records(mark) returns.
  const size_t mark = logger.mark();
  logger.LogError(u"[VELASDK]second");
  // The prefix is passed last but stands first in the text, and the location is appended in
  // brackets, the shape the exception records above have.
  logger.LogWithLocation("file.cpp", 7, "f", u"message", u"[VELASDK]");
  const auto records = logger.records(mark);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].text, "[VELASDK]second");
  EXPECT_EQ(records[1].text, "[VELASDK]message (f at file.cpp:7)");
  EXPECT_TRUE(logger.records(logger.mark()).empty());
}

}  // namespace
}  // namespace velatable
