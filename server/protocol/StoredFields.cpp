#include "protocol/StoredFields.h"

#include "protocol/StoredFieldsReader.h"

namespace vela {
namespace server {

std::string encodeStoredFields(const std::vector<Field>& fields) {
  JsonWriter writer;
  writer.beginObject();
  for (const Field& field : fields) writer.key(field.name).value(field.value);
  return writer.endObject().take();
}

std::vector<Field> decodeStoredFields(const std::string& fieldsJson) {
  return readStoredFields(fieldsJson);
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

std::size_t answerRowBytes(const RowRecord& row) {
  // {"partition":…,"rowKey":…,"etag":…} and the stored members after a comma.
  const std::size_t fixed = sizeof(R"({"partition":,"rowKey":,"etag":})") - 1;
  const std::size_t stored = row.fieldsJson.size() > 2 ? row.fieldsJson.size() - 2 + 1 : 0;
  return fixed + jsonStringBytes(row.partition) + jsonStringBytes(row.rowKey) +
         jsonStringBytes(row.etag) + stored;
}

}  // namespace server
}  // namespace vela
