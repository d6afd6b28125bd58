#include "Output.h"

#include <algorithm>

#include "Csv.h"
#include "DisplayWidth.h"
#include "Names.h"
#include "RowJson.h"
#include "RowText.h"

namespace velatable {
namespace {

// Table cells longer than this are cut, so that one long text does not push
// every other column off the screen.
constexpr size_t kMaxCellWidth = 40;

// The union of the rows' field names, in order of first appearance.
std::vector<std::string> fieldNames(const std::vector<vela::DynamicRow>& rows) {
  std::vector<std::string> names;
  for (const vela::DynamicRow& row : rows) {
    for (const FieldText& field : fieldTexts(row)) {
      // A linear search in the vector, not a set, since the result must keep the order of first
      // appearance.
      if (std::find(names.begin(), names.end(), field.name) == names.end())
        names.push_back(field.name);
    }
  }
  return names;
}

// Works in two passes, because a column's width is known only after all its cells are rendered.
// Every line has as many cells as the heading (partition, rowKey, one per field, etag), which lets
// widths be indexed by cell position.
class TableWriter final : public RowWriter {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {}

  void write(const vela::DynamicRow& row) override { rows_.push_back(row); }

  void finish() override {
    if (rows_.empty()) {
      out_ << "(no rows)\n";
      return;
    }
    std::vector<std::string> heading{"partition", "rowKey"};
    // Holds the names as stored, since findField looks them up below; only the heading gets the
    // escaped and cut form.
    const std::vector<std::string> fields = fieldNames(rows_);
    for (const std::string& name : fields) heading.push_back(cell(name));
    heading.push_back("etag");

    std::vector<std::vector<std::string>> cells;
    for (const vela::DynamicRow& row : rows_) {
      std::vector<std::string> line{cell(partitionOf(row)), cell(rowKeyOf(row))};
      for (const std::string& name : fields) {
        const std::optional<FieldText> field = findField(row, name);
        // A missing field still takes an empty cell; without it the later cells would move left
        // under the wrong headings.
        line.push_back(field ? cell(field->text) : "");
      }
      line.push_back(cell(etagOf(row)));
      cells.push_back(std::move(line));
    }

    std::vector<size_t> widths;
    for (const std::string& name : heading) widths.push_back(displayWidth(name));
    for (const auto& line : cells) {
      for (size_t i = 0; i < line.size(); ++i)
        widths[i] = std::max(widths[i], displayWidth(line[i]));
    }
    printLine(heading, widths);
    std::vector<std::string> rule;
    for (size_t width : widths) rule.push_back(std::string(width, '-'));
    printLine(rule, widths);
    for (const auto& line : cells) printLine(line, widths);
    out_ << "(" << rows_.size() << (rows_.size() == 1 ? " row)\n" : " rows)\n");
  }

 private:
  // One line per row: control characters escaped, long texts cut.
  static std::string cell(const std::string& text) {
    // Escaping comes first because it lengthens the text: a tab turns into two characters, so a
    // cell cut before escaping could exceed the limit.
    return cutToWidth(escapeControls(text), kMaxCellWidth);
  }

  void printLine(const std::vector<std::string>& line, const std::vector<size_t>& widths) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (i > 0) text += "  ";
      text += line[i];
      // The subtraction cannot go below zero, as widths[i] is the maximum over the column, heading
      // included. Padding counts columns, not bytes: one CJK character of three bytes in a column
      // 5 wide gets 3 spaces. The last cell needs none.
      if (i + 1 < line.size()) text += std::string(widths[i] - displayWidth(line[i]), ' ');
    }
    out_ << text << '\n';
  }

  std::ostream& out_;
  std::vector<vela::DynamicRow> rows_;
};

class JsonArrayWriter final : public RowWriter {
 public:
  explicit JsonArrayWriter(std::ostream& out) : out_(out) {}

  void write(const vela::DynamicRow& row) override {
    // The separator goes before a row because the writer cannot know which row is the last. finish
    // closes the array, and if first_ is still true then, no row came and it prints an empty array
    // instead.
    out_ << (first_ ? "[\n" : ",\n") << rowToJson(row);
    first_ = false;
  }

  void finish() override { out_ << (first_ ? "[]\n" : "\n]\n"); }

 private:
  std::ostream& out_;
  bool first_ = true;
};

class JsonLinesWriter final : public RowWriter {
 public:
  explicit JsonLinesWriter(std::ostream& out) : out_(out) {}
  void write(const vela::DynamicRow& row) override { out_ << rowToJson(row) << '\n'; }
  // Each line is already complete when written, so all that is left is to push out what the stream
  // still buffers.
  void finish() override { out_.flush(); }

 private:
  std::ostream& out_;
};

class CsvWriter final : public RowWriter {
 public:
  CsvWriter(std::ostream& out, char delimiter, bool neutralizeFormulas)
      : out_(out), delimiter_(delimiter), neutralizeFormulas_(neutralizeFormulas) {}

  void write(const vela::DynamicRow& row) override { rows_.push_back(row); }

  void finish() override {
    const std::vector<std::string> fields = fieldNames(rows_);
    const std::string d(1, delimiter_);
    std::string header = "partition" + d + "rowKey" + d + "etag";
    for (const std::string& name : fields) header += d + csvCell(name, false, delimiter_);
    out_ << header << '\n';
    for (const vela::DynamicRow& row : rows_) {
      std::string line = csvCell(shown(partitionOf(row)), false, delimiter_) + d +
                         csvCell(shown(rowKeyOf(row)), false, delimiter_) + d +
                         csvCell(etagOf(row), false, delimiter_);
      for (const std::string& name : fields) {
        line += d;
        // A missing field leaves the cell empty and unquoted, while an empty string is quoted by
        // cell, so the two stay distinct in the output.
        if (const std::optional<FieldText> field = findField(row, name)) line += cell(*field);
      }
      out_ << line << '\n';
    }
  }

 private:
  std::string shown(const std::string& stored) const {
    return neutralizeFormulas_ ? neutralizedFormula(stored) : stored;
  }

  // Import reads an unquoted cell by its looks, so a string that looks like a
  // number or a boolean, or is empty, is quoted to stay a string.
  std::string cell(const FieldText& field) const {
    // Other types go out bare so that their looks give the type back on import. They also skip the
    // formula prefix: a Long of -5 stays -5.
    if (field.type != vela::String) return field.text;
    // The looks are judged after neutralizing, because that is the text an import will read.
    const std::string text = shown(field.text);
    bool looksTyped = text.empty();
    try {
      // Index 0 is taken to mean text; any other index means the unquoted cell would come back as
      // another type. An empty text is settled already and skips the call.
      looksTyped = looksTyped || inferCellValue(text).index() != 0;
    } catch (const InputError&) {
      looksTyped = true;  // an integer beyond 64 bits would be refused unquoted
    }
    return csvCell(text, looksTyped, delimiter_);
  }

  std::ostream& out_;
  char delimiter_;
  bool neutralizeFormulas_;
  std::vector<vela::DynamicRow> rows_;
};

}  // namespace

namespace {

constexpr Named<OutputFormat> kOutputFormats[] = {{"table", OutputFormat::Table},
                                                  {"json", OutputFormat::Json},
                                                  {"jsonl", OutputFormat::JsonLines},
                                                  {"csv", OutputFormat::Csv},
                                                  {"tsv", OutputFormat::Tsv}};

}  // namespace

std::optional<OutputFormat> parseOutputFormat(const std::string& name) {
  return valueNamed(kOutputFormats, name);
}

std::vector<std::string> outputFormatNames() { return namesOf(kOutputFormats); }

OutputFormat outputFormatOf(DataFormat format) {
  switch (format) {
    case DataFormat::Json:
      return OutputFormat::Json;
    case DataFormat::Csv:
      return OutputFormat::Csv;
    case DataFormat::Tsv:
      return OutputFormat::Tsv;
    case DataFormat::JsonLines:
      break;
  }
  // Also reached by a value that matches no enumerator, so every path returns a format.
  return OutputFormat::JsonLines;
}

std::string neutralizedFormula(const std::string& text) {
  // The empty test has to come first, since front() on an empty string is undefined. As an
  // example, "=1+1" becomes "'=1+1".
  if (!text.empty() && std::string("=+-@").find(text.front()) != std::string::npos)
    return "'" + text;
  return text;
}

std::unique_ptr<RowWriter> makeRowWriter(std::ostream& out, OutputFormat format, char delimiter,
                                         bool neutralizeFormulas) {
  switch (format) {
    case OutputFormat::Json:
      return std::make_unique<JsonArrayWriter>(out);
    case OutputFormat::JsonLines:
      return std::make_unique<JsonLinesWriter>(out);
    case OutputFormat::Csv:
      return std::make_unique<CsvWriter>(out, delimiter != 0 ? delimiter : ',', neutralizeFormulas);
    case OutputFormat::Tsv:
      return std::make_unique<CsvWriter>(out, delimiter != 0 ? delimiter : '\t',
                                         neutralizeFormulas);
    case OutputFormat::Table:
      break;
  }
  return std::make_unique<TableWriter>(out);
}

std::string shownName(const std::string& name) {
  const bool plain =
      !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        // As unsigned, the bytes of a UTF-8 character lie above the blank, so a name with accented
        // letters stays bare.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7f || c == '/' || c == '"' || c == '\\';
      });
  return plain ? name : jsonString(name);
}

void writeNames(std::ostream& out, OutputFormat format, const std::string& heading,
                const std::vector<std::string>& names) {
  switch (format) {
    case OutputFormat::Json: {
      out << "[";
      for (size_t i = 0; i < names.size(); ++i) out << (i > 0 ? "," : "") << jsonString(names[i]);
      out << "]\n";
      return;
    }
    case OutputFormat::JsonLines:
      for (const std::string& name : names) out << jsonString(name) << '\n';
      return;
    case OutputFormat::Csv:
    case OutputFormat::Tsv:
      // The heading is written without quoting, so it must not contain the delimiter, a quote or a
      // line break.
      out << heading << '\n';
      for (const std::string& name : names)
        out << csvCell(name, false, format == OutputFormat::Tsv ? '\t' : ',') << '\n';
      return;
    case OutputFormat::Table:
      // The plural is made by adding an s, so the heading has to be a singular noun: "table" gives
      // "(no tables)".
      if (names.empty()) out << "(no " << heading << "s)\n";
      for (const std::string& name : names) out << shownName(name) << '\n';
      return;
  }
}

}  // namespace velatable
