// Rows read one at a time from JSON lines or CSV, so that a large file is
// never held in memory at once.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "GenericRow.h"

namespace velatable {

enum class InputFormat { JsonLines, Csv };

// "jsonl" (or "json", "ndjson") and "csv"; nullopt otherwise.
std::optional<InputFormat> parseInputFormat(const std::string& name);
// By the file's extension: ".csv" is CSV, anything else JSON lines.
InputFormat inputFormatOfPath(const std::string& path);

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row; nullopt at the end. Blank lines are skipped. Throws
  // InputError prefixed with "line N: ".
  virtual std::optional<GenericRow> next() = 0;
};

// JSON lines: one object per line, as parseRowJson reads it.
// CSV: a header row names the columns; "partition" and "rowKey" are required,
// "etag" is optional, every other column is a field. An unquoted cell is typed
// like a command-line value (integer, decimal, true/false) and otherwise a
// String; a quoted cell is always a String; an empty unquoted cell leaves the
// field out of that row.
// The stream must outlive the source.
std::unique_ptr<RowSource> makeRowSource(std::istream& in, InputFormat format);

// Data lines of a file for the progress estimate: non-blank lines, less the
// header for CSV. Counts lines, so a CSV cell with a line break counts extra.
size_t countDataLines(std::istream& in, InputFormat format);

}  // namespace velatable
