// The rows, values and filters of vela::Client: UTF-8 texts and typed values
// that travel exactly (a Double in the shortest text that reads back as the
// same value, a Long of 64 bits beyond 2^53, -0.0 with its sign).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vela/Export.h"
#include "vela/ScanFilter.h"

namespace vela {

// A field's value: String, Long, Double or Bool, as the protocol types them.
using Value = std::variant<std::string, int64_t, double, bool>;

// The protocol's type number of the value (0 String, 1 Long, 2 Double, 3 Bool).
inline int32_t valueType(const Value& value) { return static_cast<int32_t>(value.index()); }

// The value's text as it travels in a request: the exact decimal of a Long,
// the shortest round-trip text of a Double with ".0" added to an integral
// one ("1e-07", "-0.0", "3.0", "0.1"), "true"
// or "false". A Double that is not finite has none (the service refuses it).
VELA_API std::string wireText(const Value& value);

struct VELA_API Field {
  std::string name;
  Value value;
};

// One row: its keys, its entity tag and its fields in order. An entity tag of
// exactly "*" writes whatever the service holds.
struct VELA_API Record {
  std::string partition;
  std::string rowKey;
  std::string etag;
  std::vector<Field> fields;

  // The field's value, or nullptr when the row has no field of that name.
  const Value* find(std::string_view name) const;
  // Replaces the field's value in its place, or appends the field.
  void set(std::string name, Value value);
};

struct FieldCondition {
  std::string field;
  ColumnFilterCompareOp op = Equal;
  Value value;
};

// Field comparisons; every one must pass (MustPassAll) or any (MustPassOne).
struct Filter {
  FilterConditon condition = MustPassAll;
  std::vector<FieldCondition> conditions;
};

// A row's place in (partition, row key) byte order.
struct RowPosition {
  std::string partition;
  std::string rowKey;
};

// What one scan asks for. Without a partition the whole table is scanned in
// (partition, row key) order.
struct Scan {
  Scan() = default;
  // Scan{"berlin"}, Scan{"berlin", filter, page, pageSize}.
  Scan(std::string partition, Filter filter = {}, int32_t page = 0, int32_t pageSize = 0)
      : partition(std::move(partition)),
        filter(std::move(filter)),
        page(page),
        pageSize(pageSize) {}

  std::optional<std::string> partition;
  Filter filter;
  int32_t page = 0;
  int32_t pageSize = 0;  // 0: the service's default (100); at most 1000
  // The page starts strictly after this row (page must then be 0): the page
  // after one whose `next` this is, which holds under concurrent writes
  // where page numbers skip or repeat rows. Within partition when one is set.
  std::optional<RowPosition> after;
};

struct RowPage {
  std::vector<Record> rows;
  bool hasMore = false;  // rows pass beyond this page
  int32_t page = 0;
  int32_t pageSize = 0;  // the size the service used
  // With hasMore, where the next page starts (Scan::after): the last row's keys.
  std::optional<RowPosition> next;
};

struct PartitionCount {
  std::string partition;
  int64_t rows = 0;
};

// Which page of partitions to list: those whose names come after `after`
// (in byte order; empty: from the first) and begin with `prefix`, at most
// `limit` (1 to 10000).
struct PartitionQuery {
  std::string after;
  std::string prefix;
  int32_t limit = 1000;
};

struct PartitionPage {
  std::vector<PartitionCount> partitions;
  bool more = false;  // partitions follow: ask again after the last one
};

// A count of rows; atLeast when the service stopped a filtered count at its
// budget, so that more rows may pass than rows says.
struct RowCount {
  int64_t rows = 0;
  bool atLeast = false;
};

}  // namespace vela
