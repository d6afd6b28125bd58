// The --where expressions of a scan: "field op value".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TypedValue.h"
#include "vela/ScanFilter.h"

namespace velatable {

struct WhereCondition {
  std::string field;
  vela::ColumnFilterCompareOp op;
  TypedValue value;
};

// "age>=30", "name = 'Mia'", "active=true". The field is everything before
// the first of < = >, the operator one of < <= = >= >, and the value is read
// by parseTypedValue (with the forced type, when given). Blanks around the
// parts are ignored. Throws InputError naming the expression, also for a
// key (partition, rowKey, etag), which the service does not filter on.
WhereCondition parseWhere(const std::string& expression,
                          std::optional<vela::TableValueType> forcedType = std::nullopt);

// Pairs each expression with its type: no types, one type for all, or one per
// expression in order. Throws InputError for any other count of types or an
// unknown type name.
std::vector<WhereCondition> parseWhereList(const std::vector<std::string>& expressions,
                                           const std::vector<std::string>& typeNames);

}  // namespace velatable
