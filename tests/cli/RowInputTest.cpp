// Reading rows: JSON lines and CSV, as row put and import take them.
#include <gtest/gtest.h>

#include <sstream>

#include "RowJson.h"
#include "RowSource.h"

namespace velatable {
namespace {

std::vector<GenericRow> readAll(const std::string& text, InputFormat format) {
  std::istringstream in(text);
  auto source = makeRowSource(in, format);
  std::vector<GenericRow> rows;
  while (auto row = source->next()) rows.push_back(std::move(*row));
  return rows;
}

std::string errorOf(const std::string& text, InputFormat format) {
  try {
    readAll(text, format);
  } catch (const InputError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(RowJson, TypesFieldsByTheirJsonType) {
  const GenericRow row = parseRowJson(
      R"({"partition":"p","rowKey":"r","etag":"*","age":30,"name":"x","score":2.5,"ok":true,"n":1.0,"e":1e2})");
  EXPECT_EQ(row.partition(), "p");
  EXPECT_EQ(row.rowKey(), "r");
  EXPECT_EQ(row.etag(), "*");
  ASSERT_NE(row.find("age"), nullptr);
  EXPECT_EQ(*row.find("age"), TypedValue(int64_t{30}));
  EXPECT_EQ(*row.find("name"), TypedValue(std::string("x")));
  EXPECT_EQ(*row.find("score"), TypedValue(2.5));
  EXPECT_EQ(*row.find("ok"), TypedValue(true));
  // A fraction or an exponent makes a double even when the value is integral.
  EXPECT_EQ(*row.find("n"), TypedValue(1.0));
  EXPECT_EQ(*row.find("e"), TypedValue(100.0));
  EXPECT_EQ(row.fields().size(), 6u);
}

TEST(RowJson, WritesWhatItReadsBack) {
  GenericRow row("p 1", "r\"1", "e1");
  row.set("age", int64_t{-4});
  row.set("score", 3.0);
  row.set("name", std::string("Zoë"));
  row.set("ok", false);
  const std::string line = rowToJson(row);
  EXPECT_EQ(line,
            R"({"partition":"p 1","rowKey":"r\"1","etag":"e1","age":-4,"score":3.0,"name":"Zoë","ok":false})");
  const GenericRow back = parseRowJson(line);
  EXPECT_EQ(back.rowKey(), "r\"1");
  EXPECT_EQ(*back.find("score"), TypedValue(3.0));
  EXPECT_EQ(*back.find("name"), TypedValue(std::string("Zoë")));
}

TEST(RowJson, RefusesLinesItCannotStore) {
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
      {R"({"partition":"p","rowKey":"r","x":null})", "line 1: field x is null: leave it out instead"},
      {R"({"partition":"p","rowKey":"r","x":[1]})",
       "line 1: field x: nested objects and arrays are not supported"},
      {R"({"partition":"p","rowKey":"r","x":18446744073709551615})",
       "line 1: field x: integer does not fit in 64 bits"},
      // A row is an object.
      {R"(["p","r"])", "line 1: expected a JSON object"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.line, InputFormat::JsonLines), c.message);
  EXPECT_EQ(errorOf("{\"partition\":\"p\",\"rowKey\":\"r\"}\n\n{oops", InputFormat::JsonLines).rfind("line 3: not valid JSON", 0),
            0u);
}

TEST(CsvInput, TypesUnquotedCellsAndKeepsQuotedOnesAsStrings) {
  const auto rows = readAll(
      "partition,rowKey,name,age,score,active,zip\r\n"
      "berlin,u1,Mia,34,71.5,true,\"01234\"\r\n"
      "\r\n"
      "berlin,u2,\"Keller, Jo\",,2,false,\"two\nlines\"\n",
      InputFormat::Csv);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].partition(), "berlin");
  EXPECT_EQ(*rows[0].find("age"), TypedValue(int64_t{34}));
  EXPECT_EQ(*rows[0].find("score"), TypedValue(71.5));
  EXPECT_EQ(*rows[0].find("active"), TypedValue(true));
  EXPECT_EQ(*rows[0].find("zip"), TypedValue(std::string("01234")));
  EXPECT_EQ(*rows[1].find("name"), TypedValue(std::string("Keller, Jo")));
  // An empty cell leaves the field out.
  EXPECT_EQ(rows[1].find("age"), nullptr);
  EXPECT_EQ(*rows[1].find("zip"), TypedValue(std::string("two\nlines")));
  EXPECT_EQ(rows[1].etag(), "");
}

TEST(CsvInput, RefusesRowsThatDoNotFitTheHeader) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      // The keys must be columns.
      {"partition,name\np,x\n", "line 1: the header must name the columns partition and rowKey"},
      {"", "empty CSV input: the first line must name the columns"},
      // Every row has a cell per column.
      {"partition,rowKey,a\np,r\n", "line 2: 2 cells, but the header names 3 columns"},
      {"partition,rowKey\n,r\n", "line 2: empty partition"},
      // A quote must close before the input ends.
      {"partition,rowKey,a\np,r,\"open\n", "line 2: quote not closed"},
      {"partition,rowKey,a\np,r,\"x\"y\n", "line 2: unexpected text after a closing quote"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text, InputFormat::Csv), c.message) << c.text;
}

TEST(CsvInput, CountsDataLinesForTheProgressEstimate) {
  std::istringstream csv("partition,rowKey\np,1\n\np,2\n");
  EXPECT_EQ(countDataLines(csv, InputFormat::Csv), 2u);
  std::istringstream jsonl("{}\n{}\n \n{}");
  EXPECT_EQ(countDataLines(jsonl, InputFormat::JsonLines), 3u);
}

}  // namespace
}  // namespace velatable
