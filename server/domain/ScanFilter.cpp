#include "domain/ScanFilter.h"

namespace vela {
namespace server {

std::optional<CompareOp> compareOpNamed(std::string_view name) {
  if (name == "LESS") return CompareOp::Less;
  if (name == "LESS_OR_EQUAL") return CompareOp::LessOrEqual;
  if (name == "EQUAL") return CompareOp::Equal;
  if (name == "GREATER_OR_EQUAL") return CompareOp::GreaterOrEqual;
  if (name == "GREATER") return CompareOp::Greater;
  return std::nullopt;
}

std::optional<Condition> conditionNamed(std::string_view name) {
  if (name == "MUST_PASS_ALL") return Condition::MustPassAll;
  if (name == "MUST_PASS_ONE") return Condition::MustPassOne;
  return std::nullopt;
}

}  // namespace server
}  // namespace vela
