/*
 * Explains an empty scan from field names and value types alone, without evaluating any
 * comparison. For one condition, hopeless walks the sample and gives a reason only if no row holds
 * the field with a comparable type. emptyScanHint then combines these verdicts, depending on
 * whether one condition or all of them must be hopeless.
 */
#include "EmptyScanHint.h"

#include <algorithm>

#include "RowText.h"

namespace velatable {
namespace {

// Types the service compares with one another.
int comparableGroup(vela::TableValueType type) {
  // Long and Double share a group, so a whole number given for a Double field is no mismatch. All
  // types not listed fall together into group 0.
  switch (type) {
    case vela::Long:
    case vela::Double:
      return 1;
    case vela::Bool:
      return 2;
    default:
      return 0;
  }
}

std::string rowsSeen(size_t count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

std::string fieldsSeen(const std::vector<vela::DynamicRow>& sample) {
  std::vector<std::string> names;
  for (const vela::DynamicRow& row : sample) {
    for (const FieldText& field : fieldTexts(row)) {
      if (std::find(names.begin(), names.end(), field.name) == names.end())
        names.push_back(field.name);
    }
  }
  if (names.empty()) return "no fields";
  std::string text;
  for (size_t i = 0; i < names.size() && i < 12; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > 12) text += ", ...";
  return text;
}

// Why this condition passes no row of the sample by its name or type alone.
std::optional<std::string> hopeless(const WhereCondition& condition,
                                    const std::vector<vela::DynamicRow>& sample) {
  const vela::TableValueType wanted = valueTypeOf(condition.value);
  std::optional<vela::TableValueType> held;
  for (const vela::DynamicRow& row : sample) {
    const std::optional<FieldText> field = findField(row, condition.field);
    if (!field) continue;
    // One row with a comparable type clears the condition, even if other rows hold the field with
    // another type.
    if (comparableGroup(field->type) == comparableGroup(wanted)) return std::nullopt;
    // The last type seen wins and is the one the message names. If held stays empty, no row had
    // the field at all, which selects the other message.
    held = field->type;
  }
  if (!held)
    return "no row has a field " + condition.field + " (fields seen in " +
           rowsSeen(sample.size()) + ": " + fieldsSeen(sample) + "); check the field's name";
  return "field " + condition.field + " holds " + typeName(*held) + " values, and --where " +
         "compares it with a " + typeName(wanted) + "; write the value as a " + typeName(*held) +
         " (a text in quotes, a number or true/false without) or give --type " + typeName(*held);
}

}  // namespace

std::optional<std::string> emptyScanHint(const std::vector<WhereCondition>& conditions, bool any,
                                         const std::vector<vela::DynamicRow>& sample) {
  if (sample.empty() || conditions.empty()) return std::nullopt;
  std::string reasons;
  for (const WhereCondition& condition : conditions) {
    const std::optional<std::string> reason = hopeless(condition, sample);
    // Without any, the first hopeless condition explains the empty result by itself. With any, a
    // single condition that could pass withdraws the hint, so reasons are only collected in that
    // mode.
    if (reason && !any) return reason;
    if (!reason && any) return std::nullopt;
    if (reason) reasons += (reasons.empty() ? "" : "; and ") + *reason;
  }
  if (reasons.empty()) return std::nullopt;
  return reasons;
}

}  // namespace velatable
