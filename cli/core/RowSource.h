// Rows read one at a time from JSON lines, CSV or TSV (or the elements of a
// JSON array), so that a large input is read in one pass: a pipe works, and
// a large file is never held in memory at once (a JSON array is).
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "DataFormat.h"
#include "RowText.h"

namespace velatable {

// A row and where it came from.
struct SourceRow {
  vela::DynamicRow row;
  size_t line;      // its first line (its element number in a JSON array)
  std::string raw;  // its text as read
};

// A row that cannot be read; the source can go on with the next one.
class RowError : public InputError {
 public:
  RowError(std::string unit, size_t line, std::string raw, const std::string& reason);
  size_t line() const { return line_; }
  const std::string& raw() const { return raw_; }
  const std::string& reason() const { return reason_; }

 private:
  size_t line_;
  std::string raw_;
  std::string reason_;
};

struct SourceOptions {
  DataFormat format = DataFormat::JsonLines;
  // The cell delimiter of CSV; 0: ',' (a tab for TSV).
  char delimiter = 0;
  // Rows whose first line is at most this are passed over unread (JSON
  // lines) or read and dropped (CSV, whose header is read all the same).
  size_t skipLines = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row; nullopt at the end. Blank lines are passed over. Throws
  // RowError ("line N: …") for a row that cannot be read, InputError for
  // input that cannot be read on (a CSV header, an open quote at the end).
  virtual std::optional<SourceRow> next() = 0;
  // Rows passed over so far for SourceOptions::skipLines.
  virtual size_t skipped() const = 0;
};

// JSON lines: one object per line, as parseRowJson reads it. A UTF-8 byte
// order mark at the start is dropped, for every format.
// CSV: a header row names the columns, each once; "partition" and "rowKey"
// are required, "etag" is optional, every other column is a field. An
// unquoted cell is typed like a command-line value (integer, decimal,
// true/false) and otherwise a String; a quoted cell is always a String; an
// empty unquoted cell leaves the field out of that row.
// The stream must outlive the source.
std::unique_ptr<RowSource> makeRowSource(std::istream& in, const SourceOptions& options);

// The delimiter that options ask for: given, or the format's own.
char delimiterOf(const SourceOptions& options);

}  // namespace velatable
