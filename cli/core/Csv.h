// CSV as written by spreadsheets (RFC 4180): comma-separated cells, a cell in
// double quotes may hold commas, newlines and doubled quotes.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace velatable {

struct CsvCell {
  std::string text;
  bool quoted = false;  // a quoted cell is always a string, even "42"
};

// Reads one record, which may span lines inside quotes; nullopt at the end of
// the input. A trailing carriage return is dropped. Throws InputError for a
// quote left open at the end of the input.
std::optional<std::vector<CsvCell>> readCsvRecord(std::istream& in, size_t& lineNumber);

// The text as one CSV cell, quoted when it holds a comma, a quote, a line
// break or blanks at either end, or when forceQuotes is set.
std::string csvCell(const std::string& text, bool forceQuotes = false);

}  // namespace velatable
