#include "WhereExpression.h"

#include "Names.h"
#include "Text.h"

namespace velatable {
namespace {

constexpr char kOperatorChars[] = "<=>";
constexpr Named<vela::ColumnFilterCompareOp> kOperators[] = {{"<", vela::Less},
                                                             {"<=", vela::LessOrEqual},
                                                             {"=", vela::Equal},
                                                             {">=", vela::GreaterOrEqual},
                                                             {">", vela::Greater}};

bool isOperatorChar(char c) { return c == '<' || c == '=' || c == '>'; }

// "one of < <= = >= >"
std::string validOperators() {
  std::string text = "one of";
  for (const std::string& name : namesOf(kOperators)) text += " " + name;
  return text;
}

}  // namespace

WhereCondition parseWhere(const std::string& expression,
                          std::optional<vela::TableValueType> forcedType) {
  const auto fail = [&](const std::string& why) -> InputError {
    return InputError("bad --where '" + expression + "': " + why);
  };

  const size_t opStart = expression.find_first_of(kOperatorChars);
  if (opStart == std::string::npos) {
    throw fail("expected field, operator and value, e.g. 'age>=30'");
  }
  size_t opEnd = opStart;
  while (opEnd < expression.size() && isOperatorChar(expression[opEnd])) ++opEnd;
  // "!=" leaves its "!" on the field: name the whole operator in the message.
  const bool negated = opStart > 0 && expression[opStart - 1] == '!';
  const std::string opText = expression.substr(opStart - (negated ? 1 : 0),
                                               opEnd - opStart + (negated ? 1 : 0));
  const auto op = negated ? std::nullopt : valueNamed(kOperators, opText);
  if (!op) throw fail("unknown operator " + opText + ", use " + validOperators());

  const std::string field = trim(expression.substr(0, opStart));
  if (field.empty()) throw fail("missing field name before " + opText);
  // The service compares fields only; the keys are chosen another way.
  if (field == "partition" || field == "rowKey" || field == "etag")
    throw fail(field + " is a key, not a field, and filters compare fields only (choose the "
               "partition with PARTITION; read a row by its key with row get)");
  const std::string valueText = trim(expression.substr(opEnd));
  if (valueText.empty() && forcedType != vela::String) {
    throw fail("missing value after " + opText);
  }
  try {
    return WhereCondition{field, *op, parseTypedValue(valueText, forcedType)};
  } catch (const InputError& error) {
    throw fail(error.what());
  }
}

std::vector<WhereCondition> parseWhereList(const std::vector<std::string>& expressions,
                                           const std::vector<std::string>& typeNames) {
  if (!typeNames.empty() && typeNames.size() != 1 && typeNames.size() != expressions.size()) {
    throw InputError("give --type once for every --where, or once for all of them (got " +
                     std::to_string(typeNames.size()) + " for " +
                     std::to_string(expressions.size()) + ")");
  }
  std::vector<std::optional<vela::TableValueType>> types;
  // All names are resolved before any expression is parsed, so an unknown type is reported ahead
  // of a bad expression.
  for (const std::string& name : typeNames) {
    const auto type = parseTypeName(name);
    if (!type) throw InputError("unknown --type " + name + ", use string, long, double or bool");
    types.push_back(type);
  }
  std::vector<WhereCondition> conditions;
  for (size_t i = 0; i < expressions.size(); ++i) {
    std::optional<vela::TableValueType> type;
    // The count check above guarantees that types[i] exists whenever there is more than one type.
    if (!types.empty()) type = types.size() == 1 ? types[0] : types[i];
    conditions.push_back(parseWhere(expressions[i], type));
  }
  return conditions;
}

}  // namespace velatable
