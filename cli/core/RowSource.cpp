#include "RowSource.h"

#include <vector>

#include "Csv.h"
#include "RowJson.h"
#include "Text.h"

namespace velatable {
namespace {

InputError atLine(size_t line, const std::string& message) {
  return InputError("line " + std::to_string(line) + ": " + message);
}

bool isBlank(const std::string& line) { return trim(line).empty() || line == "\r"; }

class JsonLinesSource final : public RowSource {
 public:
  explicit JsonLinesSource(std::istream& in) : in_(in) {}

  std::optional<GenericRow> next() override {
    std::string line;
    while (std::getline(in_, line)) {
      ++lineNumber_;
      if (isBlank(line)) continue;
      try {
        return parseRowJson(line);
      } catch (const std::exception& error) {
        throw atLine(lineNumber_, error.what());
      }
    }
    return std::nullopt;
  }

 private:
  std::istream& in_;
  size_t lineNumber_ = 0;
};

class CsvSource final : public RowSource {
 public:
  explicit CsvSource(std::istream& in) : in_(in) {}

  std::optional<GenericRow> next() override {
    if (header_.empty()) readHeader();
    while (auto record = readCsvRecord(in_, lineNumber_)) {
      if (record->size() == 1 && !(*record)[0].quoted && isBlank((*record)[0].text)) continue;
      try {
        return toRow(*record);
      } catch (const std::exception& error) {
        throw atLine(lineNumber_, error.what());
      }
    }
    return std::nullopt;
  }

 private:
  void readHeader() {
    auto record = readCsvRecord(in_, lineNumber_);
    if (!record) throw InputError("empty CSV input: the first line must name the columns");
    bool hasPartition = false;
    bool hasRowKey = false;
    for (const CsvCell& cell : *record) {
      const std::string name = trim(cell.text);
      if (name.empty()) throw atLine(lineNumber_, "empty column name in the header");
      hasPartition = hasPartition || name == "partition";
      hasRowKey = hasRowKey || name == "rowKey";
      header_.push_back(name);
    }
    if (!hasPartition || !hasRowKey) {
      throw atLine(lineNumber_, "the header must name the columns partition and rowKey");
    }
  }

  GenericRow toRow(const std::vector<CsvCell>& cells) const {
    if (cells.size() != header_.size()) {
      throw InputError(std::to_string(cells.size()) + " cells, but the header names " +
                       std::to_string(header_.size()) + " columns");
    }
    GenericRow row;
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& name = header_[i];
      const CsvCell& cell = cells[i];
      if (name == "partition") {
        row.setPartitionKey(toUtf16(cell.text));
      } else if (name == "rowKey") {
        row.setRowKey(toUtf16(cell.text));
      } else if (name == "etag") {
        row.setETag(toUtf16(cell.text));
      } else if (cell.quoted) {
        row.set(name, cell.text);
      } else if (!cell.text.empty()) {
        row.set(name, inferCellValue(cell.text));
      }
    }
    if (row.getPartitionKey().empty()) throw InputError("empty partition");
    if (row.getRowKey().empty()) throw InputError("empty rowKey");
    return row;
  }

  std::istream& in_;
  size_t lineNumber_ = 0;
  std::vector<std::string> header_;
};

}  // namespace

std::optional<InputFormat> parseInputFormat(const std::string& name) {
  if (name == "jsonl" || name == "json" || name == "ndjson") return InputFormat::JsonLines;
  if (name == "csv") return InputFormat::Csv;
  return std::nullopt;
}

InputFormat inputFormatOfPath(const std::string& path) {
  const std::string suffix = ".csv";
  const bool isCsv = path.size() >= suffix.size() &&
                     path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  return isCsv ? InputFormat::Csv : InputFormat::JsonLines;
}

std::unique_ptr<RowSource> makeRowSource(std::istream& in, InputFormat format) {
  if (format == InputFormat::Csv) return std::make_unique<CsvSource>(in);
  return std::make_unique<JsonLinesSource>(in);
}

size_t countDataLines(std::istream& in, InputFormat format) {
  size_t count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!isBlank(line)) ++count;
  }
  if (format == InputFormat::Csv && count > 0) --count;
  return count;
}

}  // namespace velatable
