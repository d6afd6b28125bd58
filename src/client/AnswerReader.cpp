#include "client/AnswerReader.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "client/Errors.h"
#include "codec/NumberText.h"

namespace vela {
namespace answer {
namespace {

constexpr int64_t kCodeOk = 10000;

// Every number read from its exact text by std::from_chars: an integer as
// a 64-bit Long (one beyond 64 bits is refused, not rounded), a number with
// a fraction or an exponent as the nearest double, -0.0 with its sign.
bool exactNumber(rapidjson::Document& document, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") != std::string_view::npos) {
    double number = 0;
    const auto read = std::from_chars(begin, end, number);
    return read.ec == std::errc() && read.ptr == end && document.Double(number);
  }
  int64_t number = 0;
  const auto read = std::from_chars(begin, end, number);
  return read.ec == std::errc() && read.ptr == end && document.Int64(number);
}

// The value must be a string. Passing the length keeps a zero character inside the text, which
// would otherwise end it early.
std::string text(const Json& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// Gives nullptr both for a missing member and for a value that is no object, so callers need one
// check for both. A member that is present but null gives a valid pointer to a null value. With
// duplicate names the first one is found.
const Json* member(const Json& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

Error shape(const std::string& what) {
  return badAnswer("the service's answer is not of the expected shape: " + what);
}

// A field of an answer row: a string, a boolean, an integer (a Long) or a
// number with a fraction or an exponent (a Double).
bool fieldValue(const Json& json, Value& value) {
  if (json.IsString()) {
    value = text(json);
  } else if (json.IsBool()) {
    value = json.GetBool();
  } else if (json.IsInt64()) {
    // ExactNumbers stored 5 as an Int64 and 5.0 as a Double, so a field keeps the type its text
    // had.
    value = json.GetInt64();
  } else if (json.IsDouble()) {
    value = json.GetDouble();
  } else {
    return false;  // null, an object, an array, an integer beyond 64 bits
  }
  return true;
}

Result<Record> row(const Json& object) {
  if (!object.IsObject()) return shape("an answer row is no object");
  Record record;
  for (const auto& entry : object.GetObject()) {
    const std::string name = text(entry.name);
    const Json& value = entry.value;
    // These three names fill the record's own members; every other name becomes a field, in the
    // order of the answer. A missing one is no error and leaves its member as Record initialised
    // it. If one is repeated, the last value stays.
    if (name == "partition" || name == "rowKey" || name == "etag") {
      if (!value.IsString()) return shape("the " + name + " of an answer row is no string");
      std::string& key = name == "partition" ? record.partition
                         : name == "rowKey"  ? record.rowKey
                                             : record.etag;
      key = text(value);
      continue;
    }
    Value field;
    if (!fieldValue(value, field))
      return shape("field " + name + " of an answer row is no string, 64-bit number or boolean");
    record.fields.push_back(Field{name, std::move(field)});
  }
  return record;
}

// Takes a pointer so that the result of member can be passed straight in, with a missing array
// refused here.
Result<std::vector<Record>> rowList(const Json* array) {
  if (array == nullptr || !array->IsArray()) return shape("no array of rows");
  std::vector<Record> records;
  records.reserve(array->Size());
  for (const Json& element : array->GetArray()) {
    Result<Record> one = row(element);
    // One malformed row fails the whole list; no partial result is returned.
    if (!one) return one.error();
    records.push_back(std::move(one).value());
  }
  return records;
}

Result<std::vector<std::string>> stringList(const Json* array, const char* what) {
  if (array == nullptr || !array->IsArray()) return shape(std::string("no array of ") + what);
  std::vector<std::string> list;
  list.reserve(array->Size());
  for (const Json& element : array->GetArray()) {
    if (!element.IsString()) return shape(std::string("one of the ") + what + " is no string");
    list.push_back(text(element));
  }
  return list;
}

Result<int64_t> integer(const Json* value, const char* what) {
  // A number written as 3.0 is a Double and is refused, even though its value is whole.
  if (value == nullptr || !value->IsInt64()) return shape(std::string(what) + " is no integer");
  return value->GetInt64();
}

// A text member, or none when it is null; false when it is neither.
bool optionalText(const Json& object, const char* name, std::optional<std::string>& into) {
  const Json* value = member(object, name);
  // A missing member counts as null, and into is left untouched.
  if (value == nullptr || value->IsNull()) return true;
  if (!value->IsString()) return false;
  into = text(*value);
  return true;
}

// If object is no JSON object, all lookups give nullptr and the id check refuses it. The required
// members are tested before any is read, so the getters below meet the types they need.
Result<KeyInfo> keyInfo(const Json& object) {
  KeyInfo key;
  const Json* id = member(object, "id");
  const Json* admin = member(object, "admin");
  const Json* readOnly = member(object, "readOnly");
  const Json* created = member(object, "createdAt");
  if (id == nullptr || !id->IsString()) return shape("a key's id is no string");
  if (admin == nullptr || !admin->IsBool() || readOnly == nullptr || !readOnly->IsBool())
    return shape("a key's admin or readOnly is no boolean");
  if (created == nullptr || !created->IsString()) return shape("a key's createdAt is no string");
  if (!optionalText(object, "owner", key.owner) ||
      !optionalText(object, "expiresAt", key.expiresAt) ||
      !optionalText(object, "revokedAt", key.revokedAt))
    return shape("a key's owner or times are neither strings nor null");
  Result<std::vector<std::string>> names = stringList(member(object, "namespaces"), "namespaces");
  if (!names) return names.error();
  key.id = text(*id);
  key.admin = admin->GetBool();
  key.readOnly = readOnly->GetBool();
  key.namespaces = std::move(names).value();
  key.createdAt = text(*created);
  return key;
}

}  // namespace

Error badAnswer(std::string message) {
  Error error = errorOf(ErrorKind::BadAnswer, std::move(message));
  // The decoders run only on answers with status 200, so that is the status for their errors.
  // readEnvelope sets the status itself.
  error.httpStatus = 200;
  return error;
}

void readEnvelope(int status, const std::string& body, Envelope& envelope) {
  const bool parsed = codec::parseNumbersAsText<rapidjson::kParseValidateEncodingFlag>(
      body, envelope.document, exactNumber);
  const Json* code = parsed ? member(envelope.document, "code") : nullptr;
  if (code == nullptr || !code->IsInt64()) {
    Error error;
    if (status != 200) {
      error = errorOf(ErrorKind::HttpStatus, body);
    } else {
      error = badAnswer(notAnEnvelopeText(status, body));
    }
    error.httpStatus = status;
    envelope.error = std::move(error);
    return;
  }
  if (status != 200 || code->GetInt64() != kCodeOk) {
    Error error = errorOf(ErrorKind::Refused, std::string());
    error.code = code->GetInt64();
    error.httpStatus = status;
    const Json* message = member(envelope.document, "message");
    if (message != nullptr && message->IsString()) error.message = text(*message);
    envelope.error = std::move(error);
    return;
  }
  // A success without "data" is one without a value.
  static const Json kNull;
  envelope.data = member(envelope.document, "data");
  if (envelope.data == nullptr) envelope.data = &kNull;
}

// Accepts whatever data holds, since the success code alone is the answer.
Result<Done> nothing(const Json&) { return Done{}; }

Result<bool> boolean(const Json& data) {
  if (!data.IsBool()) return shape("data is no boolean");
  return data.GetBool();
}

Result<std::vector<std::string>> names(const Json& data) { return stringList(&data, "names"); }

Result<std::vector<std::string>> namespaces(const Json& data) {
  return stringList(member(data, "namespaces"), "namespaces");
}

Result<std::vector<PartitionCount>> partitions(const Json& data) {
  const Json* list = member(data, "partitions");
  if (list == nullptr || !list->IsArray()) return shape("no array of partitions");
  std::vector<PartitionCount> counts;
  for (const Json& entry : list->GetArray()) {
    const Json* name = member(entry, "partition");
    // Read ahead of the name check, but a bad name is still the error reported first.
    Result<int64_t> rows = integer(member(entry, "rows"), "a partition's row count");
    if (name == nullptr || !name->IsString()) return shape("a partition's name is no string");
    if (!rows) return rows.error();
    counts.push_back(PartitionCount{text(*name), *rows});
  }
  return counts;
}

Result<PartitionPage> partitionPage(const Json& data) {
  // The same object carries the list and the "more" flag, so the list decoder is reused on it.
  Result<std::vector<PartitionCount>> list = partitions(data);
  if (!list) return list.error();
  const Json* more = member(data, "more");
  if (more == nullptr || !more->IsBool()) return shape("more is no boolean");
  return PartitionPage{std::move(list).value(), more->GetBool()};
}

Result<int64_t> count(const Json& data) { return integer(member(data, "rows"), "the row count"); }

Result<RowCount> rowCount(const Json& data) {
  Result<int64_t> rows = count(data);
  if (!rows) return rows.error();
  const Json* atLeast = member(data, "atLeast");
  // A missing flag means false, but a null or any other type is refused.
  if (atLeast != nullptr && !atLeast->IsBool()) return shape("atLeast is no boolean");
  return RowCount{*rows, atLeast != nullptr && atLeast->GetBool()};
}

Result<std::vector<Record>> rows(const Json& data) { return rowList(member(data, "rows")); }

Result<RowPage> page(const Json& data) {
  Result<std::vector<Record>> list = rowList(member(data, "rows"));
  if (!list) return list.error();
  const Json* hasMore = member(data, "hasMore");
  if (hasMore == nullptr || !hasMore->IsBool()) return shape("hasMore is no boolean");
  RowPage result;
  result.rows = std::move(list).value();
  result.hasMore = hasMore->GetBool();
  const Json* page = member(data, "page");
  const Json* size = member(data, "pageSize");
  if (page != nullptr && page->IsInt()) result.page = page->GetInt();
  if (size != nullptr && size->IsInt()) result.pageSize = size->GetInt();
  if (const Json* next = member(data, "next")) {
    const Json* partition = member(*next, "partition");
    const Json* rowKey = member(*next, "rowKey");
    if (partition == nullptr || !partition->IsString() || rowKey == nullptr || !rowKey->IsString())
      return shape("next is no object of a partition and a row key");
    result.next = RowPosition{text(*partition), text(*rowKey)};
  }
  return result;
}

Result<std::vector<KeyInfo>> keys(const Json& data) {
  const Json* list = member(data, "keys");
  if (list == nullptr || !list->IsArray()) return shape("no array of keys");
  std::vector<KeyInfo> all;
  for (const Json& entry : list->GetArray()) {
    Result<KeyInfo> one = keyInfo(entry);
    if (!one) return one.error();
    all.push_back(std::move(one).value());
  }
  return all;
}

Result<KeyInfo> key(const Json& data) { return keyInfo(data); }

Result<MadeKey> madeKey(const Json& data) {
  const Json* made = member(data, "key");
  if (made == nullptr || !made->IsString()) return shape("the new key's text is no string");
  // The key's text stands beside the members of its description, so the same object is decoded a
  // second time as a KeyInfo.
  Result<KeyInfo> info = keyInfo(data);
  if (!info) return info.error();
  return MadeKey{text(*made), std::move(info).value()};
}

}  // namespace answer
}  // namespace vela
