// The field filters of a scan, as the service evaluates them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/Value.h"

namespace vela {
namespace server {

// Field filters of one scan: each is evaluated on every row of the
// partition. protocol/Limits.h lists it with the service's other limits.
inline constexpr std::size_t kMostFieldFilters = 100;

enum class CompareOp { Less, LessOrEqual, Equal, GreaterOrEqual, Greater };
enum class Condition { MustPassAll, MustPassOne };

// Passes a row whose field fieldName compares to operand as op says
// (row value op operand).
struct FieldFilter {
  CompareOp op;
  std::string fieldName;
  Value operand;
};

struct ScanFilter {
  Condition condition = Condition::MustPassAll;
  std::vector<FieldFilter> filters;
};

// The wire names: "LESS", "LESS_OR_EQUAL", "EQUAL", "GREATER_OR_EQUAL",
// "GREATER"; "MUST_PASS_ALL", "MUST_PASS_ONE". nullopt for any other text.
std::optional<CompareOp> compareOpNamed(std::string_view name);
std::optional<Condition> conditionNamed(std::string_view name);

}  // namespace server
}  // namespace vela
