#include "protocol/StoredFields.h"

#include <cpprest/json.h>

#include <stdexcept>
#include <system_error>

namespace vela {
namespace server {

std::string encodeStoredFields(const std::vector<Field>& fields) {
  JsonWriter writer;
  writer.beginObject();
  for (const Field& field : fields) writer.key(field.name).value(field.value);
  return writer.endObject().take();
}

std::vector<Field> decodeStoredFields(const std::string& fieldsJson) {
  std::error_code error;
  const web::json::value document = web::json::value::parse(fieldsJson, error);
  if (error || !document.is_object())
    throw std::runtime_error("damaged stored fields: " + fieldsJson);
  std::vector<Field> fields;
  fields.reserve(document.as_object().size());
  for (const auto& member : document.as_object()) {
    const web::json::value& value = member.second;
    if (value.is_string()) {
      fields.push_back({member.first, Value(value.as_string())});
    } else if (value.is_boolean()) {
      fields.push_back({member.first, Value(value.as_bool())});
    } else if (value.is_double()) {
      fields.push_back({member.first, Value(value.as_double())});
    } else if (value.is_integer() && value.as_number().is_int64()) {
      fields.push_back({member.first, Value(value.as_number().to_int64())});
    } else {
      throw std::runtime_error("damaged stored field \"" + member.first + "\"");
    }
  }
  return fields;
}

void writeAnswerRow(JsonWriter& writer, const RowRecord& row) {
  writer.beginObject();
  writer.key("partition").string(row.partition);
  writer.key("rowKey").string(row.rowKey);
  writer.key("etag").string(row.etag);
  // The stored object without its braces; "{}" leaves nothing.
  const std::string_view stored(row.fieldsJson);
  if (stored.size() > 2) writer.rawMembers(stored.substr(1, stored.size() - 2));
  writer.endObject();
}

}  // namespace server
}  // namespace vela
