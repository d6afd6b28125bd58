// Whether a row passes a scan's field filters. A comparison is typed by the
// filter's operand: numbers compare numerically (a Long with a Double too),
// strings by code point, false before true. A row without the field, or whose
// field is of a type the operand cannot be compared with, fails that filter.
#pragma once

#include <optional>
#include <vector>

#include "domain/ScanFilter.h"
#include "domain/Value.h"

namespace vela {
namespace server {

// Negative, zero or positive as rowValue is below, equal to or above operand;
// nullopt when the two cannot be compared.
std::optional<int> compareValues(const Value& rowValue, const Value& operand);

bool passes(const FieldFilter& filter, const std::vector<Field>& rowFields);
// The filter on the value of the field it names.
bool passes(const FieldFilter& filter, const Value& fieldValue);

// MustPassAll: every filter; MustPassOne: at least one; no filters: every row.
bool passes(const ScanFilter& filter, const std::vector<Field>& rowFields);

}  // namespace server
}  // namespace vela
