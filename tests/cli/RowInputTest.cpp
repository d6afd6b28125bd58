// Reading rows: JSON lines and CSV, as row put and import take them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "RowJson.h"
#include "RowSource.h"
#include "RowText.h"

namespace velatable {
namespace {

// A delimiter of 0 leaves the choice to the format, a comma for CSV and a tab for TSV. The first
// bad row ends the reading with its exception, and rows read before it are lost to the caller.
std::vector<vela::DynamicRow> readAll(const std::string& text, DataFormat format,
                                      char delimiter = 0) {
  std::istringstream in(text);
  SourceOptions options;
  options.format = format;
  options.delimiter = delimiter;
  auto source = makeRowSource(in, options);
  std::vector<vela::DynamicRow> rows;
  while (auto row = source->next()) rows.push_back(std::move(row->row));
  return rows;
}

// Gives the message as a value, so that tables of bad inputs can be compared in one line. An
// exception that is not an InputError passes through and fails the test.
std::string errorOf(const std::string& text, DataFormat format) {
  try {
    readAll(text, format);
  } catch (const InputError& error) {
    return error.what();
  }
  // Returned when the text was accepted, so a missing refusal shows up as a plain mismatch with
  // the expected message.
  return "(no error)";
}

TEST(RowJson, TypesFieldsByTheirJsonType) {
  const vela::DynamicRow row = parseRowJson(
      R"({"partition":"p","rowKey":"r","etag":"*","age":30,"name":"x","score":2.5,"ok":true,"n":1.0,"e":1e2})");
  EXPECT_EQ(partitionOf(row), "p");
  EXPECT_EQ(rowKeyOf(row), "r");
  EXPECT_EQ(etagOf(row), "*");
  // Guards the dereference on the next line, which would be undefined if the field were absent.
  ASSERT_TRUE(fieldValue(row, "age"));
  EXPECT_EQ(*fieldValue(row, "age"), TypedValue(int64_t{30}));
  EXPECT_EQ(*fieldValue(row, "name"), TypedValue(std::string("x")));
  EXPECT_EQ(*fieldValue(row, "score"), TypedValue(2.5));
  EXPECT_EQ(*fieldValue(row, "ok"), TypedValue(true));
  // A fraction or an exponent makes a double even when the value is integral.
  EXPECT_EQ(*fieldValue(row, "n"), TypedValue(1.0));
  EXPECT_EQ(*fieldValue(row, "e"), TypedValue(100.0));
  // The line has nine members; partition, rowKey and etag are kept apart from the fields, which
  // leaves six.
  EXPECT_EQ(row.fields().size(), 6u);
}

TEST(RowJson, WritesWhatItReadsBack) {
  vela::DynamicRow row = makeRow("p 1", "r\"1", "e1");
  setField(row, "age", int64_t{-4});
  // An integral double must be written as 3.0: as a bare 3 it would read back as a long, and the
  // type would change on the way.
  setField(row, "score", 3.0);
  setField(row, "name", std::string("Zoë"));
  setField(row, "ok", false);
  const std::string line = rowToJson(row);
  EXPECT_EQ(
      line,
      R"({"partition":"p 1","rowKey":"r\"1","etag":"e1","age":-4,"score":3.0,"name":"Zoë","ok":false})");
  // Reads the written line again, so the escaped quote in the key and the letter outside ASCII are
  // checked in both directions.
  const vela::DynamicRow back = parseRowJson(line);
  EXPECT_EQ(rowKeyOf(back), "r\"1");
  EXPECT_EQ(*fieldValue(back, "score"), TypedValue(3.0));
  EXPECT_EQ(*fieldValue(back, "name"), TypedValue(std::string("Zoë")));
}

TEST(RowJson, RefusesLinesItCannotStore) {
  // An empty key counts as a missing one. The number 18446744073709551615 is 2^64 - 1, above the
  // largest signed 64-bit value; it is refused rather than rounded to the nearest double, which is
  // 2^64.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      // Both keys are needed to address the row.
      {R"({"rowKey":"r"})", "line 1: missing \"partition\""},
      {R"({"partition":"p","rowKey":""})", "line 1: missing \"rowKey\""},
      // Keys are strings on the wire.
      {R"({"partition":1,"rowKey":"r"})", "line 1: partition must be a string"},
      // Fields are flat and typed; null has no type.
      {R"({"partition":"p","rowKey":"r","x":null})",
       "line 1: field x is null: leave it out instead"},
      {R"({"partition":"p","rowKey":"r","x":[1]})",
       "line 1: field x: nested objects and arrays are not supported"},
      {R"({"partition":"p","rowKey":"r","x":18446744073709551615})",
       "line 1: field x: number 18446744073709551615 does not fit in a 64-bit long or a double"},
      // Which of two values would count is not for the file to leave open.
      {R"({"partition":"p","rowKey":"r","x":1,"x":2})", "line 1: member x appears twice"},
      {R"({"partition":"p","rowKey":"r"} {"partition":"q"})", "line 1: text after the JSON object"},
      // A row is an object.
      {R"(["p","r"])", "line 1: expected a JSON object"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.line, DataFormat::JsonLines), c.message);
  EXPECT_EQ(errorOf("{\"partition\":\"p\",\"rowKey\":\"r\"}\n\n{oops", DataFormat::JsonLines)
                .rfind("line 3: not valid JSON", 0),
            0u);
}

TEST(CsvInput, TypesUnquotedCellsAndKeepsQuotedOnesAsStrings) {
  // Covers CRLF and LF line ends, a blank line between rows, and quoted cells holding the
  // delimiter or a line break. The last row thus spans two lines of input but must still come out
  // as one.
  const auto rows = readAll(
      "partition,rowKey,name,age,score,active,zip\r\n"
      "berlin,u1,Mia,34,71.5,true,\"01234\"\r\n"
      "\r\n"
      "berlin,u2,\"Keller, Jo\",,2,false,\"two\nlines\"\n",
      DataFormat::Csv);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(partitionOf(rows[0]), "berlin");
  EXPECT_EQ(*fieldValue(rows[0], "age"), TypedValue(int64_t{34}));
  EXPECT_EQ(*fieldValue(rows[0], "score"), TypedValue(71.5));
  EXPECT_EQ(*fieldValue(rows[0], "active"), TypedValue(true));
  // Unquoted, 01234 could be taken for a number and lose its leading zero; the quotes keep it a
  // string.
  EXPECT_EQ(*fieldValue(rows[0], "zip"), TypedValue(std::string("01234")));
  EXPECT_EQ(*fieldValue(rows[1], "name"), TypedValue(std::string("Keller, Jo")));
  // An empty cell leaves the field out.
  EXPECT_FALSE(fieldValue(rows[1], "age"));
  EXPECT_EQ(*fieldValue(rows[1], "zip"), TypedValue(std::string("two\nlines")));
  // The header has no etag column, and the row then carries an empty etag, not "*".
  EXPECT_EQ(etagOf(rows[1]), "");
}

TEST(CsvInput, RefusesRowsThatDoNotFitTheHeader) {
  // With the wrong delimiter the whole header is a single cell, partition;rowKey, which is why
  // that message hints at --delimiter. In the UTF-8 cases, FF never occurs in UTF-8, C3 lacks its
  // second byte and E2 82 its third.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      // The keys must be columns.
      {"partition,name\np,x\n", "line 1: the header must name the columns partition and rowKey"},
      {"", "empty input: the first line must name the columns"},
      {"partition,rowKey,a,a\np,r,1,2\n", "line 1: column a appears twice in the header"},
      {"partition;rowKey\np;r\n",
       "line 1: the header must name the columns partition and rowKey (cells separated by ';' or "
       "tabs? give --delimiter)"},
      // Every row has a cell per column.
      {"partition,rowKey,a\np,r\n", "line 2: 2 cells, but the header names 3 columns"},
      {"partition,rowKey\n,r\n", "line 2: empty partition"},
      // A quote must close before the input ends.
      {"partition,rowKey,a\np,r,\"open\n", "line 2: quote not closed"},
      {"partition,rowKey,a\np,r,\"x\"y\n", "line 2: unexpected text after a closing quote"},
      // The tool's texts are UTF-8: a broken byte sequence is refused, not altered.
      {"partition,rowKey,a\np,r,\xFF\n", "line 2: field a is not valid UTF-8"},
      {"partition,rowKey,a\np\xC3,r,1\n", "line 2: partition is not valid UTF-8"},
      {"partition,rowKey,\xE2\x82\np,r,1\n",
       "line 1: a column name in the header is not valid UTF-8"},
  };
  // Printing the input with a failure tells which entry of the table it was.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text, DataFormat::Csv), c.message) << c.text;
}

TEST(RowJson, ReadsDoublesFromTheirExactText) {
  const vela::DynamicRow row = parseRowJson(
      R"({"partition":"p","rowKey":"r","tiny":1e-7,"pi":3.141592653589793,"big":1e300,"neg":-0.0,"long":9007199254740993})");
  // Exact comparison is intended: the parsed double must be the very one the compiler makes from
  // the same digits.
  EXPECT_EQ(std::get<double>(*fieldValue(row, "tiny")), 1e-7);
  EXPECT_EQ(std::get<double>(*fieldValue(row, "pi")), 3.141592653589793);
  EXPECT_EQ(std::get<double>(*fieldValue(row, "big")), 1e300);
  // -0.0 equals 0.0 in a comparison, so only the sign bit shows whether the minus sign survived.
  EXPECT_TRUE(std::signbit(std::get<double>(*fieldValue(row, "neg"))));
  // The value is 2^53 + 1, which no double can hold; going through a double would give
  // 9007199254740992.
  EXPECT_EQ(std::get<int64_t>(*fieldValue(row, "long")), 9007199254740993);
  // The exponent forms differ from the input, 1e-7 becoming 1e-07, but name the same values. An
  // etag the input did not give is written as an empty string.
  EXPECT_EQ(
      rowToJson(row),
      R"({"partition":"p","rowKey":"r","etag":"","tiny":1e-07,"pi":3.141592653589793,"big":1e+300,"neg":-0.0,"long":9007199254740993})");
}

TEST(RowSources, ByteOrderMarksDelimitersAndFormats) {
  // Each input says the same thing, one row with n = 7, so one set of checks serves them all. A
  // byte order mark left in place would become part of the first column name, and the header would
  // then seem to lack partition.
  const struct {
    const char* name;
    std::string text;
    DataFormat format;
    char delimiter;
  } cases[] = {
      {"CSV as spreadsheets save it", "\xEF\xBB\xBFpartition,rowKey,n\r\np,r,7\r\n",
       DataFormat::Csv, 0},
      {"semicolons", "partition;rowKey;n\np;r;7\n", DataFormat::Csv, ';'},
      {"TSV", "partition\trowKey\tn\np\tr\t7\n", DataFormat::Tsv, 0},
      {"JSON lines with a mark", "\xEF\xBB\xBF{\"partition\":\"p\",\"rowKey\":\"r\",\"n\":7}\n",
       DataFormat::JsonLines, 0},
      {"a JSON array", "[\n{\"partition\":\"p\",\"rowKey\":\"r\",\"n\":7}\n]\n", DataFormat::Json,
       0},
  };
  for (const auto& c : cases) {
    const auto rows = readAll(c.text, c.format, c.delimiter);
    // Needs the assert, since rows[0] is read below.
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(partitionOf(rows[0]), "p") << c.name;
    ASSERT_TRUE(fieldValue(rows[0], "n")) << c.name;
    EXPECT_EQ(*fieldValue(rows[0], "n"), TypedValue(int64_t{7})) << c.name;
  }
}

TEST(RowSources, AReadErrorNamesTheLineAndLetsTheNextRowFollow) {
  std::istringstream in(
      "{\"partition\":\"p\",\"rowKey\":\"a\"}\n{bad\n{\"partition\":\"p\",\"rowKey\":\"b\"}\n");
  // Default options read JSON lines.
  auto source = makeRowSource(in, SourceOptions{});
  EXPECT_EQ(rowKeyOf(source->next()->row), "a");
  try {
    // The broken line must be consumed before the error is thrown. Otherwise the next call would
    // meet it again, and a caller that goes on after errors would never get past it.
    source->next();
    ADD_FAILURE() << "read a broken line";
  } catch (const RowError& error) {
    EXPECT_EQ(error.line(), 2u);
    // The error carries the line's text without its line break, so a caller can report or keep the
    // row as it was.
    EXPECT_EQ(error.raw(), "{bad");
  }
  const auto last = source->next();
  ASSERT_TRUE(last);
  EXPECT_EQ(rowKeyOf(last->row), "b");
  EXPECT_EQ(last->line, 3u);
}

}  // namespace
}  // namespace velatable

namespace velatable {
namespace {

// A JSON array is cut into its elements: a row that breaks a rule is
// rejected with its element's number and the next one follows; text that is
// not JSON stops the reading, since nothing after it can be trusted.
TEST(RowSources, AJsonArrayRejectsABrokenRowAndStopsAtTextThatIsNoJson) {
  // The first element holds brackets inside a string and the second has nested ones. Neither may
  // end an element or the array early, so the cutting has to follow both quotes and depth.
  std::istringstream in(
      "[ {\"partition\":\"p\",\"rowKey\":\"a\",\"s\":\"}],[\"} ,\n"
      "  {\"partition\":\"p\",\"rowKey\":\"b\",\"x\":{\"y\":[1]}},\n"
      "  7,\n"
      "  {\"partition\":\"p\",\"rowKey\":\"c\"} ]  \n");
  SourceOptions options;
  options.format = DataFormat::Json;
  auto source = makeRowSource(in, options);
  const auto first = source->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*fieldValue(first->row, "s"), TypedValue(std::string("}],[")));
  // The raw text runs from the element's opening brace to its closing one, without the blanks and
  // the comma around it.
  EXPECT_EQ(first->raw, R"({"partition":"p","rowKey":"a","s":"}],["})");
  // Elements are counted from 1, and a rejected one still takes a number: c is the fourth. Both
  // errors are RowErrors, after which the source can be asked for the next element.
  const char* expected[] = {"element 2: field x: nested objects and arrays are not supported",
                            "element 3: expected a JSON object"};
  for (const char* message : expected) {
    try {
      source->next();
      ADD_FAILURE() << "read " << message;
    } catch (const RowError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  EXPECT_EQ(rowKeyOf(source->next()->row), "c");
  // After the closing bracket only white space is left, which ends the input normally and is no
  // error.
  EXPECT_FALSE(source->next());

  // The first and last texts fail as a whole, so their messages name no element. The other two
  // break inside the first element or right after it and name that one.
  const struct {
    const char* text;
    const char* message;
  } broken[] = {
      {"{\"partition\":\"p\"}", "not a JSON array of row objects: the text does not start with ["},
      {"[{\"partition\":\"p\",\"rowKey\":\"a\"}", "element 1: not valid JSON: the array is not closed with ]"},
      {"[{\"partition\":\"p\",\"rowKey\":\"a\" oops}]", "element 1: not valid JSON: Missing a comma or '}' after an object member"},
      {"[] []", "not a JSON array of row objects: text after the ]"},
  };
  for (const auto& c : broken) EXPECT_EQ(errorOf(c.text, DataFormat::Json), c.message) << c.text;
}

}  // namespace
}  // namespace velatable
