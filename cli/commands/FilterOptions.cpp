#include "FilterOptions.h"

#include <charconv>
#include <climits>

#include "Commands.h"

namespace velatable {

ScanRequest FilterOptions::request() const {
  ScanRequest request;
  try {
    request.conditions = parseWhereList(where, types);
  } catch (const InputError& error) {
    // Rethrown so that a bad condition counts as a wrong command line, not as failed input.
    throw UsageError(error.what());
  }
  request.any = any;
  // Tests whether the option was given, not whether its text is empty, so an empty partition key
  // differs from none. --all-partitions needs no handling here: it excludes PARTITION, which
  // leaves the partition unset.
  if (partitionOption != nullptr && partitionOption->count() > 0) request.partition = partition;
  return request;
}

void addRowSelection(CLI::App& command, std::string& ns, std::string& table, FilterOptions& options,
                     bool conditions) {
  addTableArguments(command, ns, table);
  options.partitionOption = command.add_option(
      "PARTITION", options.partition,
      "Partition key; without one, the whole table in (partition, row key) order");
  command
      .add_flag("--all-partitions", options.allPartitions,
                "The whole table (the same as giving no partition)")
      ->excludes(options.partitionOption);
  if (!conditions) return;
  command
      .add_option("--where,-w", options.where,
                  "Condition 'field op value', op one of < <= = >= >; repeatable")
      ->take_all();
  command
      .add_option("--type,-t", options.types,
                  "Type of the --where values (string, long, double, bool): once for all, or once "
                  "per --where")
      ->check(
          CLI::IsMember({"string", "long", "integer", "int", "double", "float", "bool", "boolean"}))
      ->take_all();
  command.add_flag("--any", options.any, "A row must pass one condition, not all of them");
}

// The whole text must be a number: "12x" leaves the end short, "" and "+5" do not parse, and
// 2147483648 fits a long long but exceeds INT32_MAX.
CLI::Validator pageNumberCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        long long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size() || number < 0 ||
            number > INT32_MAX)
          return "page numbers are whole numbers from 0 (the first page) to " +
                 std::to_string(INT32_MAX) + ", not " + text;
        // To CLI11 an empty string means that the value is accepted.
        return "";
      },
      "PAGE >= 0");
}

}  // namespace velatable
