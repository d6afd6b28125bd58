/*
 * Checks what the row writers print, byte for byte, for the table, JSON, JSON lines and CSV
 * formats. Most tests pass rows through written, which creates a writer, feeds it row by row and
 * finishes it. The CSV test also sends the output back through makeRowSource to show that types
 * survive. The width functions are tested on their own, since the table's alignment depends on
 * terminal columns and not on bytes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "DisplayWidth.h"
#include "Output.h"
#include "RowSource.h"
#include "RowText.h"

namespace velatable {
namespace {

// Each row has a field the other lacks, so the writers must deal with gaps. The second name is the
// text 42, which a format could easily turn into a number.
std::vector<vela::DynamicRow> twoRows() {
  vela::DynamicRow first = makeRow("berlin", "u1", "e1");
  setField(first, "name", std::string("Mia"));
  setField(first, "age", int64_t{34});
  vela::DynamicRow second = makeRow("berlin", "u2", "e2");
  setField(second, "name", std::string("42"));
  setField(second, "score", 2.5);
  return {first, second};
}

std::string written(OutputFormat format, const std::vector<vela::DynamicRow>& rows) {
  std::ostringstream out;
  auto writer = makeRowWriter(out, format);
  for (const vela::DynamicRow& row : rows) writer->write(row);
  // Has to follow the last write: with no rows it is the one call made on the writer, and the
  // output must still be complete, such as [] for JSON.
  writer->finish();
  return out.str();
}

TEST(Output, TableAlignsTheUnionOfFields) {
  // Fields appear in the order they are first seen across the rows, between the keys and the etag.
  // Cells a row does not have stay blank, and numbers are aligned left like text.
  EXPECT_EQ(written(OutputFormat::Table, twoRows()),
            "partition  rowKey  name  age  score  etag\n"
            "---------  ------  ----  ---  -----  ----\n"
            "berlin     u1      Mia   34          e1\n"
            "berlin     u2      42         2.5    e2\n"
            "(2 rows)\n");
  EXPECT_EQ(written(OutputFormat::Table, {}), "(no rows)\n");
}

TEST(Output, JsonFormats) {
  const std::string first =
      R"({"partition":"berlin","rowKey":"u1","etag":"e1","name":"Mia","age":34})";
  const std::string second =
      R"({"partition":"berlin","rowKey":"u2","etag":"e2","name":"42","score":2.5})";
  // A row lists only its own fields here, and the text 42 keeps its quotes while the number 34 has
  // none. In the array form the comma stands between rows, so none follows the last.
  EXPECT_EQ(written(OutputFormat::JsonLines, twoRows()), first + "\n" + second + "\n");
  EXPECT_EQ(written(OutputFormat::Json, twoRows()), "[\n" + first + ",\n" + second + "\n]\n");
  EXPECT_EQ(written(OutputFormat::Json, {}), "[]\n");
}

TEST(Output, CsvQuotesStringsThatWouldReadBackAsAnotherType) {
  const std::string csv = written(OutputFormat::Csv, twoRows());
  EXPECT_EQ(csv,
            "partition,rowKey,etag,name,age,score\n"
            "berlin,u1,e1,Mia,34,\n"
            "berlin,u2,e2,\"42\",,2.5\n");
  // And import reads it back with the same types.
  std::istringstream in(csv);
  SourceOptions options;
  options.format = DataFormat::Csv;
  auto source = makeRowSource(in, options);
  // Reads past the first row; the quoted 42 is in the second.
  source->next();
  const auto second = source->next();
  ASSERT_TRUE(second);
  EXPECT_EQ(*fieldValue(second->row, "name"), TypedValue(std::string("42")));
  EXPECT_EQ(*fieldValue(second->row, "score"), TypedValue(2.5));
}

TEST(Output, TableColumnsCountTerminalColumnsAndEscapeLineBreaks) {
  vela::DynamicRow row = makeRow("p", "r", "e");
  setField(row, "name", std::string("\xE5\xB1\xB1\xE7\x94\xB0"));  // two wide characters
  setField(row, "note", std::string("a\tb\nc"));
  vela::DynamicRow emoji = makeRow("p", "s", "e");
  setField(emoji, "name", std::string("\xF0\x9F\x98\x80x"));  // an emoji and a letter
  setField(emoji, "note", std::string("e\xCC\x81"));          // e and a combining accent
  // The two wide characters fill the four columns of "name" exactly, so two spaces follow them.
  // The escaped note is seven characters long and sets its column's width; e with its accent
  // counts as one, so six spaces of padding and two of gap follow it.
  EXPECT_EQ(written(OutputFormat::Table, {row, emoji}),
            "partition  rowKey  name  note     etag\n"
            "---------  ------  ----  -------  ----\n"
            "p          r       \xE5\xB1\xB1\xE7\x94\xB0  a\\tb\\nc  e\n"
            "p          s       \xF0\x9F\x98\x80x   e\xCC\x81        e\n"
            "(2 rows)\n");
}

TEST(Output, DisplayWidths) {
  // The literal with the zero-width space is split before the b, because b is a hex digit and
  // would otherwise be read as part of the escape \x8B.
  const struct {
    const char* text;
    size_t width;
  } cases[] = {
      {"abc", 3},
      {"Zo\xC3\xAB", 3},                        // accented, one column
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},          // CJK, two each
      {"\xEF\xBC\xA1", 2},                      // a fullwidth letter
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2},  // an emoji with a skin tone
      {"a\xE2\x80\x8B"
       "b",
       2},          // a zero-width space
      {"\xFF", 1},  // a stray byte
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
  // The text is 8 columns wide and the limit is 6. The dots take 3, which leaves 3: one wide
  // character fits, a second would need 4, so the result is 5 wide.
  EXPECT_EQ(cutToWidth("\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x9D\xB1\xE4\xBA\xAC", 6), "\xE6\x9D\xB1...");
}

TEST(Output, NamesInEachFormat) {
  const std::vector<std::string> names{"orders", "a,b"};
  const struct {
    OutputFormat format;
    const char* text;
  } cases[] = {
      {OutputFormat::Table, "orders\na,b\n"},
      {OutputFormat::Json, "[\"orders\",\"a,b\"]\n"},
      {OutputFormat::JsonLines, "\"orders\"\n\"a,b\"\n"},
      {OutputFormat::Csv, "table\norders\n\"a,b\"\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // The heading "table" is printed for CSV only. The comma in a,b forces quotes there, while
    // JSON quotes both names anyway.
    writeNames(out, c.format, "table", names);
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace velatable
