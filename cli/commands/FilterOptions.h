// The options that choose rows, shared by scan, count and export: an
// optional partition (none or --all-partitions: the whole table), --where,
// --type and --any.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "ScanRequest.h"

namespace velatable {

struct FilterOptions {
  std::string partition;
  bool allPartitions = false;
  CLI::Option* partitionOption = nullptr;
  std::vector<std::string> where;
  std::vector<std::string> types;
  bool any = false;

  // Throws UsageError for a bad --where or --type.
  ScanRequest request() const;
};

// NS TABLE (addTableArguments) and then PARTITION, in that order, and
// --all-partitions; with conditions, also --where, --type, --any.
void addRowSelection(CLI::App& command, std::string& ns, std::string& table, FilterOptions& options,
                     bool conditions);

// A --page number: 0 or more, with a message that says so.
CLI::Validator pageNumberCheck();

}  // namespace velatable
