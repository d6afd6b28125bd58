/*
 * Reads delimited records cell by cell and writes single cells with the quoting that the reader
 * undoes. The reader goes through each line by character and joins further lines while a quote is
 * open.
 */
#include "Csv.h"

#include "TypedValue.h"

namespace velatable {

std::optional<std::vector<CsvCell>> readCsvRecord(std::istream& in, size_t& lineNumber,
                                                  char delimiter, std::string* raw) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  ++lineNumber;
  if (raw != nullptr) *raw = line;
  const size_t firstLine = lineNumber;

  // Starting with one cell makes an empty line a record of one empty, unquoted cell.
  std::vector<CsvCell> cells(1);
  bool inQuotes = false;
  bool afterQuote = false;  // a quoted cell ended; only a comma may follow
  for (;;) {
    // Also applies inside quotes, so CRLF within a cell becomes a single newline; raw was copied
    // before this and keeps the carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      CsvCell& cell = cells.back();
      if (inQuotes) {
        if (c != '"') {
          cell.text.push_back(c);
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          cell.text.push_back('"');
          ++i;
        } else {
          inQuotes = false;
          afterQuote = true;
        }
      } else if (c == delimiter) {
        cells.emplace_back();
        afterQuote = false;
      } else if (c == '"' && cell.text.empty() && !cell.quoted) {
        cell.quoted = true;
        inQuotes = true;
      } else if (afterQuote) {
        throw InputError("line " + std::to_string(lineNumber) +
                         ": unexpected text after a closing quote");
      } else {
        // A quote after other text lands here and is kept literally: ab"c stays ab"c.
        cell.text.push_back(c);
      }
    }
    if (!inQuotes) break;
    cells.back().text.push_back('\n');
    if (!std::getline(in, line)) {
      throw InputError("line " + std::to_string(firstLine) + ": quote not closed");
    }
    ++lineNumber;
    if (raw != nullptr) *raw += "\n" + line;
  }
  return cells;
}

std::string csvCell(const std::string& text, bool forceQuotes, char delimiter) {
  // The closing '\0' ends the C string that find_first_of takes; it is not itself searched for.
  const char special[] = {delimiter, '"', '\r', '\n', '\0'};
  const bool needsQuotes = forceQuotes || text.find_first_of(special) != std::string::npos ||
                           (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!needsQuotes) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace velatable
