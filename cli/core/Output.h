// How results are printed: --output table|json|jsonl|csv.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DataFormat.h"
#include "vela/DynamicRow.h"

namespace velatable {

enum class OutputFormat { Table, Json, JsonLines, Csv, Tsv };

// "table", "json", "jsonl", "csv", "tsv".
std::optional<OutputFormat> parseOutputFormat(const std::string& name);
// Those names, in that order: what --output takes.
std::vector<std::string> outputFormatNames();
OutputFormat outputFormatOf(DataFormat format);

// Rows go in one at a time; finish() once after the last. The table and CSV
// writers hold the rows until finish(), since the columns are the union of all
// rows' fields; JSON and JSON lines stream.
//  - table: aligned columns partition, rowKey, the fields in order of first
//    appearance, etag; "(no rows)" when there are none. Widths count
//    terminal columns (CJK and emoji take two); line breaks and tabs are
//    shown as \n and \t.
//  - json: one array, one row object per line.
//  - jsonl: one row object per line, the form that row put and import read.
//  - csv: header partition,rowKey,etag and the fields; a string that would
//    read back as another type is quoted, the form that import reads.
//  - tsv: the same with a tab between cells.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void write(const vela::DynamicRow& row) = 0;
  virtual void finish() = 0;
};

// The stream must outlive the writer.
// delimiter: the cell delimiter of csv and tsv (0: their own).
// neutralizeFormulas: csv and tsv put a ' before a text cell (keys included)
// that starts with =, +, - or @, which a spreadsheet would run as a formula;
// off, every cell is the stored text.
std::unique_ptr<RowWriter> makeRowWriter(std::ostream& out, OutputFormat format,
                                         char delimiter = 0, bool neutralizeFormulas = false);

// The text with a ' before it when it starts with =, +, - or @.
std::string neutralizedFormula(const std::string& text);

// A name as a table and a message show it: bare when it is not empty and
// holds no blank, slash, quote, backslash or control character, else as a
// JSON string ("my table", "a/b", ""), so that every name reads one way.
std::string shownName(const std::string& name);

// A list of names under a heading: one per line for table, a JSON array for
// json, one JSON string per line for jsonl, a header and one cell per line for
// csv; table shows each as shownName does.
void writeNames(std::ostream& out, OutputFormat format, const std::string& heading,
                const std::vector<std::string>& names);

}  // namespace velatable
