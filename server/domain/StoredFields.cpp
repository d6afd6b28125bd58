#include "domain/StoredFields.h"

#include "domain/StoredFieldsReader.h"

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

std::string answerHead(std::string_view partition, std::string_view rowKey, std::string_view etag) {
  std::string head;
  answerHeadIn(head, partition, rowKey, etag);
  return head;
}

void answerHeadIn(std::string& head, std::string_view partition, std::string_view rowKey,
                  std::string_view etag) {
  head.clear();
  // Room for the names, the quotes and a few escapes: at most one
  // allocation.
  head.reserve(partition.size() + rowKey.size() + etag.size() + 48);
  head += "{\"partition\":";
  appendJsonString(head, partition);
  head += ",\"rowKey\":";
  appendJsonString(head, rowKey);
  head += ",\"etag\":";
  appendJsonString(head, etag);
}

void writeAnswerRow(JsonWriter& writer, const RowRecord& row) {
  if (!row.head.empty()) {
    // The head, then the stored members after a comma (their brace closes the row).
    const std::string_view fields(row.fieldsJson);
    if (fields.size() > 2) {
      writer.raw({row.head, ",", fields.substr(1)});
    } else {
      writer.raw({row.head, "}"});
    }
    return;
  }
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
  if (!row.head.empty()) return row.head.size() + (row.fieldsJson.size() > 2 ? row.fieldsJson.size() : 1);
  // {"partition":…,"rowKey":…,"etag":…} and the stored members after a comma.
  const std::size_t fixed = sizeof(R"({"partition":,"rowKey":,"etag":})") - 1;
  const std::size_t stored = row.fieldsJson.size() > 2 ? row.fieldsJson.size() - 2 + 1 : 0;
  return fixed + jsonStringBytes(row.partition) + jsonStringBytes(row.rowKey) +
         jsonStringBytes(row.etag) + stored;
}

}  // namespace server
}  // namespace vela
