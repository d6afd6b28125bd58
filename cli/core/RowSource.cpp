/*
 * Reads table rows from a stream of JSON lines, a JSON array or delimited text, through one pull
 * interface. makeRowSource drops a byte order mark and picks the source; each next() then yields
 * one row with its position and raw text, or nullopt at the end. A row that breaks a rule raises
 * RowError with the source already moved past it, so the caller may call next() again. Input whose
 * structure is broken raises a plain InputError instead. Rows at or before skipLines are passed
 * over and counted in skipped().
 */
#include "RowSource.h"

#include <iterator>
#include <unordered_set>
#include <vector>

#include "Csv.h"
#include "RowJson.h"
#include "Text.h"

namespace velatable {
namespace {

// With CRLF line ends, getline leaves the "\r" in place, so a line of just that counts as blank
// too.
bool isBlank(const std::string& line) { return trim(line).empty() || line == "\r"; }

void skipByteOrderMark(std::istream& in) {
  static const char kMark[] = "\xEF\xBB\xBF";
  for (int i = 0; i < 3; ++i) {
    // peek() returns the byte as 0..255, while a plain char such as \xEF may be negative; without
    // the cast the two would not match.
    if (in.peek() != static_cast<unsigned char>(kMark[i])) {
      // Only a whole mark is dropped; a partial one is put back.
      for (int j = i - 1; j >= 0; --j) in.putback(kMark[j]);
      return;
    }
    in.get();
  }
}

class JsonLinesSource final : public RowSource {
 public:
  JsonLinesSource(std::istream& in, size_t skipLines) : in_(in), skipLines_(skipLines) {}

  std::optional<SourceRow> next() override {
    std::string line;
    while (std::getline(in_, line)) {
      ++lineNumber_;
      if (isBlank(line)) continue;
      if (lineNumber_ <= skipLines_) {
        ++skipped_;
        continue;
      }
      // Even a JSON syntax error becomes a RowError here, since the next line starts afresh
      // whatever this one holds.
      try {
        return SourceRow{parseRowJson(line), lineNumber_, line};
      } catch (const std::exception& error) {
        throw RowError("line", lineNumber_, line, error.what());
      }
    }
    return std::nullopt;
  }

  size_t skipped() const override { return skipped_; }

 private:
  std::istream& in_;
  size_t skipLines_;
  size_t lineNumber_ = 0;
  size_t skipped_ = 0;
};

// The array is read whole, then cut into its elements one at a time as rows
// are asked for: each element is parsed on its own (parseRowJson), so that a
// row that breaks a rule can be rejected and the next one read, and its text
// kept for the rejects.
class JsonArraySource final : public RowSource {
 public:
  JsonArraySource(std::istream& in, size_t skipLines)
      : text_(std::istreambuf_iterator<char>(in), {}), skipLines_(skipLines) {
    skipBlanks();
    if (at_ >= text_.size() || text_[at_] != '[')
      throw InputError("not a JSON array of row objects: the text does not start with [");
    ++at_;
    skipBlanks();
    // "[]" is closed right away, so the first next() returns nullopt without trying to cut an
    // element.
    if (at_ < text_.size() && text_[at_] == ']') closeArray();
  }

  std::optional<SourceRow> next() override {
    while (!closed_) {
      ++element_;
      // Skipped elements are cut as well, because that is what moves at_ forward. Cutting the last
      // one sets closed_, which ends the loop on the following call while this row is still
      // returned.
      const std::string_view element = cutElement();
      if (element_ <= skipLines_) {
        ++skipped_;
        continue;
      }
      // JsonSyntaxError derives from InputError, so its handler must come first. It ends the read,
      // as the cuts after malformed text cannot be relied on; any other broken rule only rejects
      // this element.
      try {
        return SourceRow{parseRowJson(element), element_, std::string(element)};
      } catch (const JsonSyntaxError& error) {
        throw InputError("element " + std::to_string(element_) + ": " + error.what());
      } catch (const InputError& error) {
        throw RowError("element", element_, "", error.what());
      }
    }
    return std::nullopt;
  }

  size_t skipped() const override { return skipped_; }

 private:
  void skipBlanks() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }

  InputError broken(const std::string& why) const {
    return InputError("element " + std::to_string(element_) + ": not valid JSON: " + why);
  }

  // The text of the next element, up to the comma or bracket after it, which
  // is read past. Strings are passed over whole, so brackets in them count not.
  std::string_view cutElement() {
    // Only a comma or closing bracket at depth 0 ends the element. In {"a":[1,2]},{"b":3} the
    // comma between 1 and 2 is met at depth 2 and passed; the one after the first } is met at
    // depth 0 and cuts.
    const size_t start = at_;
    int depth = 0;
    for (bool inString = false; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (inString) {
        // Steps over the escaped character, so \" does not end the string. A backslash at the very
        // end pushes at_ beyond the size, which is why the check after the loop uses >=.
        if (c == '\\') ++at_;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (at_ >= text_.size()) throw broken("the array is not closed with ]");
    size_t end = at_;
    while (end > start && std::string_view(" \t\r\n").find(text_[end - 1]) != std::string_view::npos)
      --end;
    // A view into text_, which must therefore stay unchanged while elements are in use; next()
    // copies it for the row it returns.
    const std::string_view element(text_.data() + start, end - start);
    if (text_[at_] == ',') {
      ++at_;
      skipBlanks();
    } else if (text_[at_] == ']') {
      closeArray();
    } else {
      throw broken("expected , or ] after the element");
    }
    return element;
  }

  void closeArray() {
    ++at_;
    closed_ = true;
    skipBlanks();
    if (at_ < text_.size()) throw InputError("not a JSON array of row objects: text after the ]");
  }

  std::string text_;
  size_t at_ = 0;
  bool closed_ = false;
  size_t skipLines_;
  size_t element_ = 0;
  size_t skipped_ = 0;
};

class CsvSource final : public RowSource {
 public:
  CsvSource(std::istream& in, char delimiter, size_t skipLines)
      : in_(in), delimiter_(delimiter), skipLines_(skipLines) {}

  std::optional<SourceRow> next() override {
    // The header is read on the first next(), so its errors surface there and not in the
    // constructor. A header that passes names at least two columns, so this runs once.
    if (header_.empty()) readHeader();
    std::string raw;
    for (;;) {
      // Taken before the read because a quoted cell may span lines; the row is reported by the
      // line it starts on.
      const size_t firstLine = lineNumber_ + 1;
      const auto record = readCsvRecord(in_, lineNumber_, delimiter_, &raw);
      if (!record) return std::nullopt;
      // A blank line arrives as one unquoted blank cell. A quoted empty cell is not blank and goes
      // on to toRow.
      if (record->size() == 1 && !(*record)[0].quoted && isBlank((*record)[0].text)) continue;
      if (firstLine <= skipLines_) {
        ++skipped_;
        continue;
      }
      try {
        return SourceRow{toRow(*record), firstLine, raw};
      } catch (const std::exception& error) {
        throw RowError("line", firstLine, raw, error.what());
      }
    }
  }

  size_t skipped() const override { return skipped_; }

 private:
  InputError atLine(const std::string& message) const {
    return InputError("line " + std::to_string(lineNumber_) + ": " + message);
  }

  void readHeader() {
    const auto record = readCsvRecord(in_, lineNumber_, delimiter_);
    if (!record) throw InputError("empty input: the first line must name the columns");
    std::unordered_set<std::string> seen;
    for (const CsvCell& cell : *record) {
      const std::string name = trim(cell.text);
      if (name.empty()) throw atLine("empty column name in the header");
      if (!isValidUtf8(name)) throw atLine("a column name in the header is not valid UTF-8");
      if (!seen.insert(name).second)
        throw atLine("column " + name + " appears twice in the header");
      header_.push_back(name);
    }
    if (!seen.count("partition") || !seen.count("rowKey")) {
      std::string hint;
      // A header such as partition;rowKey read with commas comes out as a single cell, which is
      // what this detects.
      if (record->size() == 1 && delimiter_ == ',' &&
          (*record)[0].text.find_first_of(";\t") != std::string::npos)
        hint = " (cells separated by ';' or tabs? give --delimiter)";
      throw atLine("the header must name the columns partition and rowKey" + hint);
    }
  }

  // Quotes decide the type: a quoted cell is stored as a string, even when empty or when it looks
  // like a number. An unquoted cell has its type inferred, and an empty one leaves the field out
  // of the row.
  vela::DynamicRow toRow(const std::vector<CsvCell>& cells) const {
    if (cells.size() != header_.size()) {
      throw InputError(std::to_string(cells.size()) + " cells, but the header names " +
                       std::to_string(header_.size()) + " columns");
    }
    vela::DynamicRow row;
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& name = header_[i];
      const CsvCell& cell = cells[i];
      if (name == "partition") {
        setPartition(row, cell.text);
      } else if (name == "rowKey") {
        setRowKey(row, cell.text);
      } else if (name == "etag") {
        setEtag(row, cell.text);
      } else if (cell.quoted) {
        setField(row, name, cell.text);
      } else if (!cell.text.empty()) {
        setField(row, name, inferCellValue(cell.text));
      }
    }
    // Checked after the loop, since the key columns may stand anywhere in the header.
    if (row.getPartitionKey().empty()) throw InputError("empty partition");
    if (row.getRowKey().empty()) throw InputError("empty rowKey");
    return row;
  }

  std::istream& in_;
  char delimiter_;
  size_t skipLines_;
  size_t lineNumber_ = 0;
  size_t skipped_ = 0;
  std::vector<std::string> header_;
};

}  // namespace

RowError::RowError(std::string unit, size_t line, std::string raw, const std::string& reason)
    : InputError(unit + " " + std::to_string(line) + ": " + reason),
      line_(line),
      raw_(std::move(raw)),
      reason_(reason) {}

char delimiterOf(const SourceOptions& options) {
  // Zero means no delimiter was given; an explicit one wins over the format's default, for Tsv as
  // well.
  if (options.delimiter != 0) return options.delimiter;
  return options.format == DataFormat::Tsv ? '\t' : ',';
}

std::unique_ptr<RowSource> makeRowSource(std::istream& in, const SourceOptions& options) {
  // Must run before a source is built: JsonArraySource reads the stream in its constructor and
  // expects [ first. The other sources keep a reference to the stream, so it has to outlive them.
  skipByteOrderMark(in);
  switch (options.format) {
    case DataFormat::Csv:
    case DataFormat::Tsv:
      return std::make_unique<CsvSource>(in, delimiterOf(options), options.skipLines);
    case DataFormat::Json:
      return std::make_unique<JsonArraySource>(in, options.skipLines);
    case DataFormat::JsonLines:
      break;
  }
  return std::make_unique<JsonLinesSource>(in, options.skipLines);
}

}  // namespace velatable
