#include "DataFormat.h"

#include <algorithm>
#include <cctype>

#include "Names.h"
#include "TypedValue.h"

namespace velatable {

namespace {

constexpr Named<DataFormat> kDataFormats[] = {{"jsonl", DataFormat::JsonLines},
                                              {"ndjson", DataFormat::JsonLines},
                                              {"json", DataFormat::Json},
                                              {"csv", DataFormat::Csv},
                                              {"tsv", DataFormat::Tsv}};

// The file name's extension without its dot; nullopt when the last path
// component has no dot.
std::optional<std::string> extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: data.d/rows has no extension. A trailing
  // dot gives an empty extension, not nullopt.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  return path.substr(dot + 1);
}

}  // namespace

std::optional<DataFormat> dataFormatNamed(const std::string& name) {
  return valueNamed(kDataFormats, name);
}

std::vector<std::string> dataFormatNames() { return namesOf(kDataFormats); }

std::optional<DataFormat> dataFormatOfPath(const std::string& path) {
  std::optional<std::string> extension = extensionOf(path);
  if (!extension) return std::nullopt;
  // Lower-casing makes ROWS.CSV count as csv. The unsigned char parameter matters because tolower
  // is undefined for negative values other than EOF.
  std::transform(extension->begin(), extension->end(), extension->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Accepted as an extension only; dataFormatNamed does not know tab.
  if (*extension == "tab") return DataFormat::Tsv;
  return dataFormatNamed(*extension);
}

DataFormat resolveDataFormat(const std::string& path, const std::optional<DataFormat>& given,
                             const std::string& optionName) {
  if (given) return *given;
  if (const auto format = dataFormatOfPath(path)) return *format;
  const std::string ways =
      "give " + optionName + " jsonl|json|csv|tsv, or name the file .jsonl, .json, .csv or .tsv";
  // Taken again to tell a missing extension from an unknown one, and to quote it as typed.
  const std::optional<std::string> extension = extensionOf(path);
  if (!extension) throw UsageError("cannot tell the format of " + path + " from its name: " + ways);
  throw UsageError("unknown file extension ." + *extension + " in " + path + ": " + ways);
}

}  // namespace velatable
