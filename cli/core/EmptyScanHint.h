// Why a scan that passed no row may have had no chance to: a --where that
// names a field no row has, or compares a field with a value of a type it
// never holds (the service compares numbers with numbers, texts with texts,
// booleans with booleans, and fails a row otherwise, silently).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "WhereExpression.h"
#include "vela/DynamicRow.h"

namespace velatable {

// Judged on a sample of the rows the scan looked at (unfiltered): the reason
// no row could pass, such as "no row has a field agee (fields seen in 3 rows:
// age, name); check the field's name", or nullopt when the sample is empty or
// every condition could pass in it. With any, every condition must fail for
// the scan to be hopeless.
std::optional<std::string> emptyScanHint(const std::vector<WhereCondition>& conditions, bool any,
                                         const std::vector<vela::DynamicRow>& sample);

}  // namespace velatable
