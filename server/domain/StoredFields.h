// A row's fields in the form the database keeps them: one JSON object in the
// answer's own form, {"age":30,"name":"x","score":2.5}, so that an answer
// splices the stored text in unparsed and a person can read it with sqlite3.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/JsonWriter.h"
#include "domain/Value.h"

namespace vela {
namespace server {

// One stored row as read back, its fields still as stored text. head, when
// a store keeps it, is answerHead of the row: the answer is then written
// from head and fieldsJson alone, nothing escaped again (etag may be empty).
struct RowRecord {
  std::string partition;
  std::string rowKey;
  std::string etag;
  std::string fieldsJson;
  std::string head = {};
};

std::string encodeStoredFields(const std::vector<Field>& fields);

// The start of the answer row object, up to the fields:
// {"partition":"p","rowKey":"r","etag":"e" (no comma, no closing brace).
std::string answerHead(std::string_view partition, std::string_view rowKey, std::string_view etag);
// The same, made in head (emptied first), whose room is kept.
void answerHeadIn(std::string& head, std::string_view partition, std::string_view rowKey,
                  std::string_view etag);

// The typed fields of a stored text; throws std::runtime_error when the text
// is not what encodeStoredFields makes (a damaged database).
std::vector<Field> decodeStoredFields(const std::string& fieldsJson);

// The answer row object: "partition", "rowKey", "etag", then the fields.
void writeAnswerRow(JsonWriter& writer, const RowRecord& row);
// The bytes writeAnswerRow writes for row, without its separating comma.
std::size_t answerRowBytes(const RowRecord& row);
// A bound of answerRowBytes that reads no text: never less than it.
std::size_t answerRowBytesAtMost(const RowRecord& row);

}  // namespace server
}  // namespace vela
