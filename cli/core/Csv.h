// CSV as written by spreadsheets (RFC 4180): cells separated by a delimiter
// (a comma; a semicolon or a tab as some locales and TSV use), a cell in
// double quotes may hold delimiters, newlines and doubled quotes.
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
// the input. A trailing carriage return is dropped. raw, when given, gets the
// record's lines as read. Throws InputError for a quote left open at the end
// of the input and for text after a closing quote.
std::optional<std::vector<CsvCell>> readCsvRecord(std::istream& in, size_t& lineNumber,
                                                  char delimiter = ',', std::string* raw = nullptr);

// The text as one CSV cell, quoted when it holds the delimiter, a quote, a
// line break or blanks at either end, or when forceQuotes is set.
std::string csvCell(const std::string& text, bool forceQuotes = false, char delimiter = ',');

}  // namespace velatable
