// The file formats of import and export, and how a file's name decides one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velatable {

// JSON lines (one object per line), a JSON array of objects, CSV and TSV
// (CSV's quoting rules with a tab between cells).
enum class DataFormat { JsonLines, Json, Csv, Tsv };

// "jsonl" (or "ndjson"), "json", "csv", "tsv"; nullopt for any other name.
std::optional<DataFormat> dataFormatNamed(const std::string& name);
// Those names, in that order: what --format takes.
std::vector<std::string> dataFormatNames();

// By the extension: .jsonl/.ndjson, .json, .csv, .tsv/.tab; nullopt for any
// other extension or none.
std::optional<DataFormat> dataFormatOfPath(const std::string& path);

// The given format, else the file's by its extension. A name whose
// extension says nothing is refused with UsageError naming the way out
// (optionName is "--format" or "--output").
DataFormat resolveDataFormat(const std::string& path, const std::optional<DataFormat>& given,
                             const std::string& optionName);

}  // namespace velatable
