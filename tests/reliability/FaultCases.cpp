#include "FaultCases.h"

#include <chrono>
#include <cstddef>
#include <utility>

namespace vela {
namespace testing {
namespace {

using Answer = std::function<ScriptedAnswer(OperationId)>;

constexpr std::size_t kLargeBody = 64u << 20;  // 64 MiB

Answer always(ScriptedAnswer answer) {
  return [answer](OperationId) { return answer; };
}

Answer json(std::string body) { return always(ScriptedAnswer::json(std::move(body))); }

// The answer each operation takes as success, with the code spelled as given.
std::string envelope(OperationId operation, const std::string& code) {
  switch (operation) {
    case kExistNamespace:
      return R"({"code":)" + code + R"(,"data":true})";
    case kListTables:
      return R"({"code":)" + code + R"(,"data":["t1"]})";
    case kGetRow:
    case kScanRows:
      return R"({"code":)" + code + R"(,"data":{"rows":[{"partition":"p1","rowKey":"r1"}]}})";
    default:
      return R"({"code":)" + code + "}";
  }
}

Answer withCode(const std::string& code) {
  return [code](OperationId operation) { return ScriptedAnswer::json(envelope(operation, code)); };
}

// A successful envelope whose "data" is as given.
Answer withData(const std::string& data) { return json(R"({"code":10000,"data":)" + data + "}"); }

// A successful row answer whose "rows" holds the given elements.
Answer withRows(const std::string& elements) {
  return json(R"({"code":10000,"data":{"rows":[)" + elements + "]}}");
}

FaultCase fault(std::string name, OperationSet operations, Answer answer, Outcome outcome,
                std::string message = std::string(), int failureStatus = 0) {
  FaultCase c;
  c.name = std::move(name);
  c.operations = operations;
  c.answer = std::move(answer);
  c.outcome = outcome;
  c.message = std::move(message);
  c.failureStatus = failureStatus;
  return c;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 64 MiB of valid rows; the last one's "age" is no number, so the row's own
// deserialize throws after every other row has been made and filled.
ScriptedAnswer largeRowsEndingInABadRow() {
  const std::string filler(2000, 'x');
  std::string body = R"({"code":10000,"data":{"rows":[)";
  body.reserve(kLargeBody + 4096);
  for (int i = 0; body.size() < kLargeBody; ++i) {
    body += R"({"partition":"p1","rowKey":"r)" + std::to_string(i) + R"(","name":")" + filler +
            R"(","age":)" + std::to_string(i) + "},";
  }
  body += R"({"partition":"p1","rowKey":"last","age":"x"}]}})";
  return ScriptedAnswer::json(std::move(body));
}

// 64 MiB inside a string that never ends: the whole body is read before the
// parser refuses it.
ScriptedAnswer largeUnterminatedString() {
  std::string body = R"({"code":10000,"data":")";
  body.append(kLargeBody, 'a');
  return ScriptedAnswer::json(std::move(body));
}

void addWireFaults(std::vector<FaultCase>& cases) {
  const Outcome E = Outcome::Exception;
  const Outcome R = Outcome::Refused;

  FaultCase refused = fault("ConnectionRefused", kAllOperations, nullptr, E);
  refused.nothingListens = true;
  cases.push_back(refused);

  cases.push_back(fault("ClosedWithoutAnswer", kAllOperations,
                        always(ScriptedAnswer::closeWithoutAnswer()), E));
  cases.push_back(fault("ResetAfterHeaders", kAllOperations,
                        always(ScriptedAnswer::resetAfterHeaders(R"({"code":10000})")), E));
  // The status arrives and is logged; the body read for the response line
  // then fails.
  ScriptedAnswer resetAfter500 = ScriptedAnswer::resetAfterHeaders("broken");
  resetAfter500.status = 500;
  cases.push_back(fault("ResetAfterHeadersOf500", kAllOperations, always(resetAfter500), E,
                        std::string(), 500));
  cases.push_back(fault("ClosedMidBody", kAllOperations,
                        always(ScriptedAnswer::shortBody(R"({"code":10000})", 4096)), E));
  ScriptedAnswer closedMid404 = ScriptedAnswer::shortBody("no such table", 4096);
  closedMid404.status = 404;
  cases.push_back(
      fault("ClosedMidBodyOf404", kAllOperations, always(closedMid404), E, std::string(), 404));
  // Content-Length says 5: the client stops at {"cod.
  cases.push_back(fault("ContentLengthShorterThanBody", kAllOperations,
                        always(ScriptedAnswer::shortBody(R"({"code":10000})", 5)), E,
                        "* Line 1, Column 3 Syntax error: Malformed string literal"));
  cases.push_back(fault("ChunkedBodyWithoutLastChunk", kAllOperations,
                        always(ScriptedAnswer::truncatedChunked(R"({"code":10000})")), E));
  cases.push_back(fault("ChunkSizeNotHexadecimal", kAllOperations,
                        always(ScriptedAnswer::malformedChunkSize(R"({"code":10000})")), E));
  ScriptedAnswer badChunk500 = ScriptedAnswer::malformedChunkSize("broken");
  badChunk500.status = 500;
  cases.push_back(
      fault("ChunkSizeNotHexadecimalOf500", kAllOperations, always(badChunk500), E, "", 500));
  // One byte every millisecond, then the connection closes before the JSON
  // ends: slow, but bounded by the answer's length.
  FaultCase trickled =
      fault("TrickledAnswerCutShort", kAllOperations,
            always(ScriptedAnswer::trickle(R"({"code":10000)", std::chrono::milliseconds(1))), E,
            "* Line 1, Column 14 Syntax error: Malformed object literal");
  trickled.runs = 1;
  cases.push_back(trickled);

  cases.push_back(fault(
      "Status200WithHtml", kAllOperations,
      always(ScriptedAnswer::withContentType(200, "text/html", "<html>{\"code\":10000}</html>")), E,
      "Incorrect Content-Type: must be textual to extract_string, JSON to extract_json."));
  cases.push_back(fault(
      "Status500WithHtml", kAllOperations,
      always(ScriptedAnswer::withContentType(500, "text/html", "<html>Internal error</html>")), R,
      std::string(), 500));
  cases.push_back(fault("Status500WithJsonContentTypeButNoJson", kAllOperations,
                        always(ScriptedAnswer::json("upstream timed out", 500)), R, std::string(),
                        500));
  cases.push_back(
      fault("Status500WithInvalidUtf8", kAllOperations,
            always(ScriptedAnswer::withContentType(500, "text/plain", "bad \xff\xfe\xc3 bytes")), R,
            std::string(), 500));
  // The client never follows a redirect, not even to a place that would
  // answer with success.
  for (int status : {301, 302, 307}) {
    cases.push_back(fault(
        "Redirect" + std::to_string(status), kAllOperations,
        [status](OperationId) {
          return ScriptedAnswer::redirect(status, "/thirdtable/namespace/sales");
        },
        R, std::string(), status));
  }
  cases.push_back(fault("EmptyJsonBody", kAllOperations, json(""), R));
}

void addCodeFaults(std::vector<FaultCase>& cases) {
  // The answer that every operation takes as success: proof that the
  // harness tells success from failure.
  cases.push_back(fault("ControlSuccess", kAllOperations, withCode("10000"), Outcome::Succeeds));

  // Codes that are no integral number: every decoder refuses them, listTables
  // too.
  const struct {
    const char* name;
    const char* code;
  } notIntegral[] = {
      {"CodeAsString", R"("10000")"},
      {"CodeWithFraction", "10000.5"},
      {"CodeWithZeroFraction", "10000.0"},  // written as floating point
      {"CodeWithExponent", "1e4"},          // 10000, but floating point
      {"CodeAsBoolean", "true"},
      {"CodeAsNull", "null"},
      {"CodeAsObject", R"({"value":10000})"},
      {"CodeAsArray", "[10000]"},
      {"CodeBeyondUint64", "18446744073709551616"},  // held as a double
      {"CodeBelowInt64", "-9223372036854775809"},    // held as a double
  };
  for (const auto& c : notIntegral) {
    cases.push_back(fault(c.name, kAllOperations, withCode(c.code), Outcome::Refused));
  }

  // Integral codes that are not 10000. listTables does not compare the code,
  // so it is not asked.
  const struct {
    const char* name;
    const char* code;
  } wrongValue[] = {
      {"CodeBeyondInt64", "9223372036854775808"},  // held unsigned
      {"CodeWhoseLow32BitsAre10000", "4294977296"},
      {"CodeOtherThan10000", "10001"},
      {"CodeNegative10000", "-10000"},
  };
  for (const auto& c : wrongValue) {
    cases.push_back(
        fault(c.name, kAllOperations & ~kListTables, withCode(c.code), Outcome::Refused));
  }
  cases.push_back(fault("NoCode", kAllOperations, json(R"({"data":true})"), Outcome::Refused));
  cases.push_back(fault("AnswerIsAnArray", kAllOperations, json("[10000]"), Outcome::Refused));
  cases.push_back(fault("AnswerIsANumber", kAllOperations, json("10000"), Outcome::Refused));
}

void addDataFaults(std::vector<FaultCase>& cases) {
  const Outcome R = Outcome::Refused;
  // existNamespace wants a boolean "data" that is true.
  const struct {
    const char* name;
    const char* data;
  } notTrue[] = {
      {"ExistDataAsString", R"("true")"}, {"ExistDataAsNumber", "1"},
      {"ExistDataAsNull", "null"},        {"ExistDataAsObject", "{}"},
      {"ExistDataAsArray", "[true]"},     {"ExistDataFalse", "false"},
  };
  for (const auto& c : notTrue)
    cases.push_back(fault(c.name, kExistNamespace, withData(c.data), R));
  cases.push_back(fault("ExistWithoutData", kExistNamespace, json(R"({"code":10000})"), R));

  // listTables wants an array of strings.
  const struct {
    const char* name;
    const char* data;
  } notNames[] = {
      {"ListDataAsObject", R"({"0":"t1"})"},
      {"ListDataAsString", R"("t1")"},
      {"ListDataAsNull", "null"},
      {"ListDataAsNumber", "5"},
      {"ListDataWithoutStrings", R"([1,null,{},[],true])"},  // every element skipped
  };
  for (const auto& c : notNames) cases.push_back(fault(c.name, kListTables, withData(c.data), R));
  cases.push_back(fault("ListWithoutData", kListTables, json(R"({"code":10000})"), R));

  // The row reads want "data" to be an object with an array "rows".
  const struct {
    const char* name;
    const char* data;
  } noRows[] = {
      {"RowDataAsNull", "null"},
      {"RowDataAsArray", R"([{"rowKey":"r1"}])"},
      {"RowDataAsString", R"("rows")"},
      {"RowDataAsNumber", "5"},
      {"RowDataWithoutRows", "{}"},
      {"RowsAsObject", R"({"rows":{"rowKey":"r1"}})"},
      {"RowsAsString", R"({"rows":"r1"})"},
      {"RowsAsNull", R"({"rows":null})"},
      {"RowsEmpty", R"({"rows":[]})"},
      {"RowsMisspelt", R"({"Rows":[{"rowKey":"r1"}]})"},
  };
  for (const auto& c : noRows) cases.push_back(fault(c.name, kRowReads, withData(c.data), R));
  // There is no test for "data" before the rows are looked for: the JSON
  // library's lookup throws.
  cases.push_back(fault("RowAnswerWithoutData", kRowReads, json(R"({"code":10000})"),
                        Outcome::Exception, "Key not found"));
}

void addRowFaults(std::vector<FaultCase>& cases) {
  const Outcome E = Outcome::Exception;
  const Outcome R = Outcome::Refused;
  const std::string notAnObject = "not an object";
  const std::string notAString = "not a string";

  // Elements that are no row object: getRow only looks at an object with
  // "rowKey"; scanRows reads every element and the JSON library throws.
  const struct {
    const char* name;
    const char* element;
  } notRows[] = {
      {"RowAsNumber", "5"},        {"RowAsString", R"("r1")"}, {"RowAsNull", "null"},
      {"RowAsArray", R"(["r1"])"}, {"RowAsBoolean", "true"},
  };
  for (const auto& c : notRows) {
    cases.push_back(fault(std::string("GetRow") + c.name, kGetRow, withRows(c.element), R));
    cases.push_back(
        fault(std::string("ScanRows") + c.name, kScanRows, withRows(c.element), E, notAnObject));
  }
  cases.push_back(fault("GetRowFirstRowWithoutRowKey", kGetRow,
                        withRows(R"({"partition":"p1"},{"partition":"p1","rowKey":"r2"})"), R));
  // The first row is made and filled, then the second fails: the first is
  // released with the rest of the call.
  cases.push_back(fault("ScanRowsSecondRowNotAnObject", kScanRows,
                        withRows(R"({"partition":"p1","rowKey":"r1","age":1},5)"), E, notAnObject));

  // Key members whose value is no string.
  const struct {
    const char* name;
    const char* row;
  } badKeys[] = {
      {"RowKeyAsNumber", R"({"rowKey":5})"},
      {"RowKeyAsNull", R"({"rowKey":null})"},  // passes getRow's "rowKey" test
      {"RowKeyAsObject", R"({"rowKey":{"s":"r1"}})"},
      {"PartitionAsBoolean", R"({"partition":true,"rowKey":"r1"})"},
      {"PartitionAsDouble", R"({"rowKey":"r1","partition":1.5})"},
      {"EtagAsArray", R"({"rowKey":"r1","etag":[]})"},
      {"EtagAsInteger", R"({"rowKey":"r1","etag":9223372036854775808})"},
  };
  for (const auto& c : badKeys)
    cases.push_back(fault(c.name, kRowReads, withRows(c.row), E, notAString));

  // Fields that the row's own deserialize cannot read: its ValueAsLong and
  // ValueAsDouble throw, and nothing of the read survives.
  const struct {
    const char* name;
    const char* row;
    const char* message;
  } badFields[] = {
      {"AgeAsText", R"({"rowKey":"r1","age":"thirty"})", "invalid stoll argument"},
      // Beyond uint64 the JSON value holds a double: the column reads
      // "18446744073709551616.000000", which no 64-bit integer holds.
      {"AgeBeyondUint64", R"({"rowKey":"r1","age":18446744073709551616})",
       "stoll argument out of range"},
      {"AgeAsHugeDouble", R"({"rowKey":"r1","age":1e300})", "stoll argument out of range"},
      {"ScoreAsText", R"({"rowKey":"r1","score":"high"})", "invalid stod argument"},
      {"ScoreOutOfRange", R"({"rowKey":"r1","score":"1e999"})", "stod argument out of range"},
  };
  for (const auto& c : badFields) {
    cases.push_back(fault(c.name, kRowReads, withRows(c.row), E, c.message));
  }
}

void addTextAndShapeFaults(std::vector<FaultCase>& cases) {
  const Outcome E = Outcome::Exception;
  // Bytes that are no UTF-8 but that the JSON parser lets through inside
  // strings; the conversion to UTF-16 refuses them where a decoder reads them.
  cases.push_back(fault("TableNameWithContinuationByte", kListTables, withData("[\"t1\",\"\x80\"]"),
                        E, "UTF-8 string character can never start with 10xxxxxx"));
  cases.push_back(fault("RowFieldWithContinuationByte", kRowReads,
                        withRows("{\"rowKey\":\"r1\",\"name\":\"\x80\"}"), E,
                        "UTF-8 string character can never start with 10xxxxxx"));
  cases.push_back(fault("RowKeyWithTruncatedCharacter", kRowReads,
                        withRows("{\"rowKey\":\"r\xc3\"}"), E,
                        "UTF-8 string is missing bytes in character"));
  cases.push_back(fault("FieldNameWithInvalidCodePoint", kRowReads,
                        withRows("{\"rowKey\":\"r1\",\"\xf8\x88\x80\x80\x80\":1}"), E,
                        "UTF-8 string has invalid Unicode code point"));
  // 0xFF inside a string ends the parser's input.
  cases.push_back(fault("ByteFFInsideAString", kAllOperations,
                        json("{\"code\":10000,\"data\":\"\xff\"}"), E,
                        "* Line 1, Column 23 Syntax error: Malformed string literal"));
  // An escaped surrogate pair whose second half is no low surrogate: the
  // parser throws a range error of its own, not its JSON error.
  cases.push_back(fault("EscapedPairWithBadLowSurrogate", kAllOperations,
                        json(R"({"code":10000,"data":"\ud83d\ud1e9"})"), E,
                        "UTF-16 string has invalid low surrogate"));
  cases.push_back(fault("InvalidUtf8AfterTheAnswer", kAllOperations, json("{\"code\":10000}\x80"),
                        E, "* Line 1, Column 16 Syntax error: Malformed token"));

  // The parser refuses nesting beyond its own limit, wherever it occurs.
  cases.push_back(fault("ArrayNested10000Deep", kAllOperations, json(nested(10000)), E,
                        "* Line 1, Column 130 Syntax error: Nesting too deep"));
  cases.push_back(fault("RowsNested10000Deep", kAllOperations,
                        withData(R"({"rows":)" + nested(10000) + "}"), E,
                        "* Line 1, Column 157 Syntax error: Nesting too deep"));
  // Deep, but within the limit: getRow passes it over, scanRows throws.
  cases.push_back(fault("GetRowNested100Deep", kGetRow, withRows(nested(100)), Outcome::Refused));
  cases.push_back(
      fault("ScanRowsNested100Deep", kScanRows, withRows(nested(100)), E, "not an object"));

  FaultCase largeRows = fault(
      "LargeRowsEndingInABadRow", kScanRows, [](OperationId) { return largeRowsEndingInABadRow(); },
      E, "invalid stoll argument");
  largeRows.runs = 1;
  cases.push_back(largeRows);
  FaultCase largeJunk = fault(
      "LargeUnterminatedString", kAllOperations,
      [](OperationId) { return largeUnterminatedString(); }, E,
      "* Line 1, Column 23 Syntax error: Malformed string literal");
  largeJunk.runs = 1;
  cases.push_back(largeJunk);
}

}  // namespace

std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> cases;
  addWireFaults(cases);
  addCodeFaults(cases);
  addDataFaults(cases);
  addRowFaults(cases);
  addTextAndShapeFaults(cases);
  return cases;
}

}  // namespace testing
}  // namespace vela
