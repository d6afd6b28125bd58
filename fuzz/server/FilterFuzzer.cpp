// Filter evaluation on the operands of a fuzzed scan: every operand is put
// in a row under every filter's field name, so values of all four types meet
// each other. The comparison must be an order: symmetric in what it can
// compare, antisymmetric, transitive, each operand equal to itself; the five
// operators must agree with it; and a row reads the same after being stored.
#include <algorithm>

#include "ServiceFuzzChecks.h"
#include "domain/FilterEvaluation.h"
#include "domain/StoredFields.h"
#include "domain/StoredFieldsReader.h"

namespace {

using namespace vela;
using namespace vela::server;

int sign(int value) { return (value > 0) - (value < 0); }

void requireOrder(const std::vector<Value>& values) {
  // Transitivity is cubic: a few values are enough for the fuzzer to aim at.
  const std::size_t n = std::min<std::size_t>(values.size(), 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<int> self = compareValues(values[i], values[i]);
    fuzz::require(self && *self == 0, "an operand equals itself");
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::optional<int> ij = compareValues(values[i], values[j]);
      const std::optional<int> ji = compareValues(values[j], values[i]);
      fuzz::require(ij.has_value() == ji.has_value(), "comparable both ways or neither");
      if (!ij) continue;
      fuzz::require(sign(*ij) == -sign(*ji), "the comparison is antisymmetric");
      for (std::size_t k = 0; k < n; ++k) {
        const std::optional<int> jk = compareValues(values[j], values[k]);
        const std::optional<int> ik = compareValues(values[i], values[k]);
        if (!jk || !ik) continue;
        if (*ij <= 0 && *jk <= 0) fuzz::require(*ik <= 0, "the comparison is transitive");
        if (*ij < 0 && *jk < 0) fuzz::require(*ik < 0, "the strict order is transitive");
      }
    }
  }
}

bool passesWith(CompareOp op, const FieldFilter& filter, const std::vector<Field>& row) {
  return passes(FieldFilter{op, filter.fieldName, filter.operand}, row);
}

void requireOperatorsAgree(const FieldFilter& filter, const std::vector<Field>& row) {
  const bool less = passesWith(CompareOp::Less, filter, row);
  const bool equal = passesWith(CompareOp::Equal, filter, row);
  const bool greater = passesWith(CompareOp::Greater, filter, row);
  fuzz::require(less + equal + greater <= 1, "at most one of less, equal and greater");
  fuzz::require(passesWith(CompareOp::LessOrEqual, filter, row) == (less || equal),
                "less or equal is less or equal");
  fuzz::require(passesWith(CompareOp::GreaterOrEqual, filter, row) == (greater || equal),
                "greater or equal is greater or equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScanRowsRequest scan;
  if (!fuzz::parsesOrRefuses([&] { scan = parseScanRows(fuzz::bodyOf(data, size)); })) return 0;
  const std::vector<FieldFilter>& filters = scan.filter.filters;
  std::vector<Value> operands;
  for (const FieldFilter& filter : filters) operands.push_back(filter.operand);
  requireOrder(operands);

  for (const Value& operand : operands) {
    // One row per operand, holding it under every filter's field name (the
    // first filter of a name decides, as a row has one field per name).
    std::vector<Field> row;
    for (const FieldFilter& filter : filters) {
      const bool taken = std::any_of(row.begin(), row.end(),
                                     [&](const Field& f) { return f.name == filter.fieldName; });
      if (!taken) row.push_back({filter.fieldName, operand});
    }
    const std::vector<Field> stored = decodeStoredFields(encodeStoredFields(row));
    for (const FieldFilter& filter : filters) {
      requireOperatorsAgree(filter, row);
      fuzz::require(passes(filter, row) == passes(filter, stored), "a stored row filters the same");
    }
    const bool all = passes(ScanFilter{Condition::MustPassAll, filters}, row);
    const bool one = passes(ScanFilter{Condition::MustPassOne, filters}, row);
    fuzz::require(filters.empty() ? all && one : !all || one, "passing all is passing one");
    fuzz::require(
        passes(scan.filter, row) == (scan.filter.condition == Condition::MustPassAll ? all : one),
        "the scan's condition decides");
    // What the store's query runs on the stored text.
    fuzz::require(passesStored(scan.filter, encodeStoredFields(row)) == passes(scan.filter, row),
                  "the filter on the stored text decides as on the row");
  }
  return 0;
}
