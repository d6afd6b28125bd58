#include "RowSource.h"

#include <iterator>
#include <unordered_set>
#include <vector>

#include "Csv.h"
#include "RowJson.h"
#include "Text.h"

namespace velatable {
namespace {

bool isBlank(const std::string& line) { return trim(line).empty() || line == "\r"; }

void skipByteOrderMark(std::istream& in) {
  static const char kMark[] = "\xEF\xBB\xBF";
  for (int i = 0; i < 3; ++i) {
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

// The whole array is parsed at once: simdjson reads a document it holds.
class JsonArraySource final : public RowSource {
 public:
  JsonArraySource(std::istream& in, size_t skipLines)
      : text_(std::string(std::istreambuf_iterator<char>(in), {})), skipLines_(skipLines) {
    try {
      document_ = parser_.iterate(text_);
      array_ = document_.get_array();
      at_ = array_.begin();
      end_ = array_.end();
    } catch (const simdjson::simdjson_error& error) {
      throw InputError(std::string("not a JSON array of row objects: ") +
                       simdjson::error_message(error.error()));
    }
  }

  std::optional<SourceRow> next() override {
    while (at_ != end_) {
      ++element_;
      std::string problem;
      try {
        simdjson::ondemand::value value = *at_;
        if (element_ <= skipLines_) {
          ++skipped_;
          ++at_;
          continue;
        }
        if (value.type() == simdjson::ondemand::json_type::object) {
          simdjson::ondemand::object object = value.get_object();
          const std::string raw(std::string_view(object.raw_json()));
          object.reset();
          try {
            vela::DynamicRow row = rowFromJsonObject(object);
            ++at_;
            return SourceRow{std::move(row), element_, raw};
          } catch (const InputError& error) {
            problem = error.what();
          }
        } else {
          problem = "expected a JSON object";
        }
        // The rest of the element is skipped: the next one can follow.
        ++at_;
      } catch (const simdjson::simdjson_error& error) {
        throw InputError("element " + std::to_string(element_) +
                         ": not valid JSON: " + simdjson::error_message(error.error()));
      }
      throw RowError("element", element_, "", problem);
    }
    return std::nullopt;
  }

  size_t skipped() const override { return skipped_; }

 private:
  simdjson::padded_string text_;
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::document document_;
  simdjson::ondemand::array array_;
  simdjson::ondemand::array_iterator at_;
  simdjson::ondemand::array_iterator end_;
  size_t skipLines_;
  size_t element_ = 0;
  size_t skipped_ = 0;
};

class CsvSource final : public RowSource {
 public:
  CsvSource(std::istream& in, char delimiter, size_t skipLines)
      : in_(in), delimiter_(delimiter), skipLines_(skipLines) {}

  std::optional<SourceRow> next() override {
    if (header_.empty()) readHeader();
    std::string raw;
    for (;;) {
      const size_t firstLine = lineNumber_ + 1;
      const auto record = readCsvRecord(in_, lineNumber_, delimiter_, &raw);
      if (!record) return std::nullopt;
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
      if (record->size() == 1 && delimiter_ == ',' &&
          (*record)[0].text.find_first_of(";\t") != std::string::npos)
        hint = " (cells separated by ';' or tabs? give --delimiter)";
      throw atLine("the header must name the columns partition and rowKey" + hint);
    }
  }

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
  if (options.delimiter != 0) return options.delimiter;
  return options.format == DataFormat::Tsv ? '\t' : ',';
}

std::unique_ptr<RowSource> makeRowSource(std::istream& in, const SourceOptions& options) {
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
