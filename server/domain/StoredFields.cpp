#include "domain/StoredFields.h"

#include <cstring>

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

namespace {

void appendAnswerHead(std::string& out, std::string_view partition, std::string_view rowKey,
                      std::string_view etag) {
  out += "{\"partition\":";
  appendJsonString(out, partition);
  out += ",\"rowKey\":";
  appendJsonString(out, rowKey);
  out += ",\"etag\":";
  appendJsonString(out, etag);
}

}  // namespace

void answerHeadIn(std::string& head, std::string_view partition, std::string_view rowKey,
                  std::string_view etag) {
  head.clear();
  // Room for the names, the quotes and a few escapes: at most one
  // allocation.
  head.reserve(partition.size() + rowKey.size() + etag.size() + 48);
  appendAnswerHead(head, partition, rowKey, etag);
}

// The pieces appended with one growth of out: a row's answer is a dozen
// short pieces, and a scan writes a thousand rows.
void appendPieces(std::string& out, std::initializer_list<std::string_view> pieces) {
  std::size_t bytes = 0;
  for (std::string_view piece : pieces) bytes += piece.size();
  std::size_t at = out.size();
  out.resize(at + bytes);
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;  // an empty view may have no data at all
    std::memcpy(out.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
}

void writeAnswerRow(JsonWriter& writer, const RowRecord& row) {
  std::string& out = writer.rawValue();
  const std::string_view fields(row.fieldsJson);
  if (row.head.empty() && needsNoEscape(row.partition) && needsNoEscape(row.rowKey) &&
      needsNoEscape(row.etag)) {
    // Most rows: no text to escape.
    appendPieces(out, {"{\"partition\":\"", row.partition, "\",\"rowKey\":\"", row.rowKey,
                       "\",\"etag\":\"", row.etag, fields.size() > 2 ? "\"," : "\"}",
                       fields.size() > 2 ? fields.substr(1) : std::string_view()});
    return;
  }
  // The head (kept, or made here), then the stored members after a comma:
  // their brace closes the row.
  if (row.head.empty()) {
    appendAnswerHead(out, row.partition, row.rowKey, row.etag);
  } else {
    out += row.head;
  }
  if (fields.size() > 2) {
    out += ',';
    out += fields.substr(1);
  } else {
    out += '}';
  }
}

std::size_t answerRowBytes(const RowRecord& row) {
  if (!row.head.empty()) return row.head.size() + (row.fieldsJson.size() > 2 ? row.fieldsJson.size() : 1);
  // {"partition":…,"rowKey":…,"etag":…} and the stored members after a comma.
  const std::size_t fixed = sizeof(R"({"partition":,"rowKey":,"etag":})") - 1;
  const std::size_t stored = row.fieldsJson.size() > 2 ? row.fieldsJson.size() - 2 + 1 : 0;
  return fixed + jsonStringBytes(row.partition) + jsonStringBytes(row.rowKey) +
         jsonStringBytes(row.etag) + stored;
}

std::size_t answerRowBytesAtMost(const RowRecord& row) {
  if (!row.head.empty()) return answerRowBytes(row);
  // Each byte of a text escapes to at most six (\u00XX), its quotes two.
  const std::size_t fixed = sizeof(R"({"partition":,"rowKey":,"etag":})") - 1;
  const std::size_t stored = row.fieldsJson.size() > 2 ? row.fieldsJson.size() - 2 + 1 : 0;
  return fixed + 6 + 6 * (row.partition.size() + row.rowKey.size() + row.etag.size()) + stored;
}

}  // namespace server
}  // namespace vela
