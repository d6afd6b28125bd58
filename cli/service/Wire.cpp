/*
 * Builds the JSON request bodies from rows, scan conditions and plain strings. Rows and filters
 * both put their fields through fieldObject, so a change there reaches written rows and scan
 * conditions alike.
 */
#include "Wire.h"

#include "Text.h"
#include "codec/FilterCodec.h"

namespace velatable {

using web::json::value;

// The true passed to value::object keeps members in the order they are assigned. The type goes out
// as the enum's integer value, so renumbering the enum would change the request.
value fieldObject(const FieldText& field) {
  value object = value::object(true);
  object["name"] = value::string(field.name);
  object["type"] = value::number(static_cast<int32_t>(field.type));
  object["value"] = value::string(field.text);
  return object;
}

value rowObject(const vela::DynamicRow& row) {
  value object = value::object(true);
  const std::string etag = etagOf(row);
  object["partition"] = value::string(partitionOf(row));
  object["rowKey"] = value::string(rowKeyOf(row));
  object["etag"] = value::string(etag);
  if (etag == "*") object["force"] = value::number(1);
  // A row without fields still sends "fields", as an empty array.
  const std::vector<FieldText> texts = fieldTexts(row);
  value fields = value::array(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) fields[i] = fieldObject(texts[i]);
  object["fields"] = std::move(fields);
  return object;
}

value rowArray(const std::vector<vela::DynamicRow>& rows) {
  value array = value::array(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) array[i] = rowObject(rows[i]);
  return array;
}

value filterObject(const ScanRequest& request) {
  value filter = value::object(true);
  filter["condition"] = value::string(
      toUtf8(vela::codec::conditionName(request.any ? vela::MustPassOne : vela::MustPassAll)));
  value filters = value::array(request.conditions.size());
  for (size_t i = 0; i < request.conditions.size(); ++i) {
    const WhereCondition& condition = request.conditions[i];
    value entry = value::object(true);
    entry["compareOp"] = value::string(toUtf8(vela::codec::compareOpName(condition.op)));
    // The type is taken from the condition's own value, and the text from displayText, not from
    // fieldTexts as for a row.
    entry["field"] = fieldObject(
        FieldText{condition.field, valueTypeOf(condition.value), displayText(condition.value)});
    filters[i] = std::move(entry);
  }
  filter["fieldFilters"] = std::move(filters);
  return filter;
}

value stringArray(const std::vector<std::string>& texts) {
  value array = value::array(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) array[i] = value::string(texts[i]);
  return array;
}

}  // namespace velatable
