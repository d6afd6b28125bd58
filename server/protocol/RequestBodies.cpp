#include "protocol/RequestBodies.h"

#include <algorithm>

#include "protocol/BodyJson.h"
#include "protocol/Limits.h"
#include "protocol/RowBatchReader.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

using JsonValue = bodyjson::Value;

// Members of the answer row object: a field of such a name would be read
// back as the row's key or entity tag.
bool isReservedFieldName(const std::string& name) {
  return name == "partition" || name == "rowKey" || name == "etag";
}

std::string owner(const JsonValue& body) {
  std::string text(bodyjson::stringMember(body, "", "owner"));
  checkName(text, limits::kNameBytes, "owner");
  return text;
}

// Callers run this before they look at any element, so an oversized batch costs no work per row.
// 1000 entries pass, 1001 are refused.
void checkBatchSize(std::size_t size, const char* what) {
  if (size > limits::kRowsPerBatch) {
    throw tooLarge(std::to_string(size) + " " + what + " in one request; at most " +
                   std::to_string(limits::kRowsPerBatch));
  }
}

// checkName for a value at path.member, whose path is written out only for
// the message of a refusal (most values pass, and a batch has thousands).
void checkNameAt(const std::string& value, std::size_t maxBytes, const bodyjson::Path& path,
                 const char* member) {
  if (value.empty() || value.size() > maxBytes || !isValidUtf8(value))
    checkName(value, maxBytes, bodyjson::memberPath(path, member));
}

Field parseField(const JsonValue& object, const bodyjson::Path& path) {
  Field field;
  field.name = bodyjson::stringMember(object, path, "name");
  checkNameAt(field.name, limits::kNameBytes, path, "name");
  if (isReservedFieldName(field.name)) {
    throw badRequest(bodyjson::memberPath(path, "name") + ": " + quoted(field.name) +
                     " is the name of a key member");
  }
  const int64_t type = bodyjson::integerMember(object, path, "type");
  const std::string_view text = bodyjson::stringMember(object, path, "value");
  // The parser passes stray bytes and lone escaped surrogates through; a
  // value that is no UTF-8 would make every answer that carries it unreadable.
  if (!isValidUtf8(text)) throw badRequest(bodyjson::memberPath(path, "value") + " is not valid UTF-8");
  std::optional<Value> parsed = parseValue(type, text);
  if (!parsed) {
    if (type < 0 || type > 3) {
      throw badRequest(bodyjson::memberPath(path, "type") + ": " + std::to_string(type) +
                       " is no value type");
    }
    static const char* const kTypeNames[] = {"String", "Long", "Double", "Bool"};
    throw badRequest(bodyjson::memberPath(path, "value") + ": " + quoted(text) + " is not a " +
                     kTypeNames[type]);
  }
  field.value = std::move(*parsed);
  return field;
}

// Keeps names unique within a row while preserving the order of first appearance: a=1, b=2, a=3
// ends as a=3, b=2. The search runs over the fields gathered so far.
void addField(std::vector<Field>& fields, Field field) {
  const auto same = std::find_if(fields.begin(), fields.end(),
                                 [&](const Field& f) { return f.name == field.name; });
  if (same != fields.end()) {
    same->value = std::move(field.value);
  } else {
    fields.push_back(std::move(field));
  }
}

RowWrite parseRow(const JsonValue& object, const bodyjson::Path& path) {
  if (!object.IsObject()) throw badRequest(path.text() + " is not an object");
  RowWrite row;
  row.partition = bodyjson::stringMember(object, path, "partition");
  checkNameAt(row.partition, limits::kKeyBytes, path, "partition");
  row.rowKey = bodyjson::stringMember(object, path, "rowKey");
  checkNameAt(row.rowKey, limits::kKeyBytes, path, "rowKey");
  row.etag = bodyjson::stringMember(object, path, "etag");
  if (row.etag.size() > limits::kKeyBytes)
    throw tooLarge(bodyjson::memberPath(path, "etag") + " is too long");
  const std::optional<int64_t> force = bodyjson::optionalIntegerMember(object, path, "force");
  if (force && *force != 0 && *force != 1)
    throw badRequest(bodyjson::memberPath(path, "force") + " is not 0 or 1");
  row.force = force.value_or(0) == 1;
  const bodyjson::Array fields = bodyjson::arrayMember(object, path, "fields");
  for (std::size_t i = 0; i < fields.Size(); ++i) {
    const bodyjson::Path fieldPath = path.element("fields", i);
    if (!fields[i].IsObject()) throw badRequest(fieldPath.text() + " is not an object");
    addField(row.fields, parseField(fields[i], fieldPath));
  }
  return row;
}

std::vector<RowWrite> parseRows(const JsonValue& body, const char* member) {
  const bodyjson::Array rows = bodyjson::arrayMember(body, "", member);
  checkBatchSize(rows.Size(), "rows");
  std::vector<RowWrite> parsed;
  parsed.reserve(rows.Size());
  for (std::size_t i = 0; i < rows.Size(); ++i)
    parsed.push_back(parseRow(rows[i], bodyjson::Path().element(member, i)));
  return parsed;
}

// Keys that are read or deleted may be empty or unknown: they find nothing.
std::string lookupKey(std::string_view key, const bodyjson::Path& what) {
  if (key.size() > limits::kKeyBytes) throw tooLarge(what.text() + " is too long");
  return std::string(key);
}

FieldFilter parseFieldFilter(const JsonValue& object, const bodyjson::Path& path) {
  if (!object.IsObject()) throw badRequest(path.text() + " is not an object");
  const std::string_view opName = bodyjson::stringMember(object, path, "compareOp");
  const std::optional<CompareOp> op = compareOpNamed(opName);
  if (!op) throw badRequest(bodyjson::memberPath(path, "compareOp") + ": unknown " + quoted(opName));
  const JsonValue& fieldObject = bodyjson::objectMember(object, path, "field");
  Field field = parseField(fieldObject, path.member("field"));
  return FieldFilter{*op, std::move(field.name), std::move(field.value)};
}

ScanFilter parseScanFilter(const JsonValue& object, const bodyjson::Path& path) {
  ScanFilter filter;
  const std::string_view conditionName = bodyjson::stringMember(object, path, "condition");
  const std::optional<Condition> condition = conditionNamed(conditionName);
  if (!condition)
    throw badRequest(bodyjson::memberPath(path, "condition") + ": unknown " + quoted(conditionName));
  filter.condition = *condition;
  const bodyjson::Array filters = bodyjson::arrayMember(object, path, "fieldFilters");
  if (filters.Size() > limits::kFieldFiltersPerScan) {
    throw tooLarge(std::to_string(filters.Size()) + " field filters; at most " +
                   std::to_string(limits::kFieldFiltersPerScan));
  }
  for (std::size_t i = 0; i < filters.Size(); ++i) {
    filter.filters.push_back(
        parseFieldFilter(filters[i], path.element("fieldFilters", i)));
  }
  return filter;
}

// The partition and the filter of a read's body.
std::string partitionOf(const JsonValue& body) {
  return lookupKey(bodyjson::stringMember(body, "", "partition"), "partition");
}

ScanFilter filterOf(const JsonValue& body) {
  return parseScanFilter(bodyjson::objectMember(body, "", "filterConditionList"),
                         "filterConditionList");
}

// The opening every row body shares: one JSON object, and its owner read
// into the request. The object lives in `parsed`.
template <class Request>
const JsonValue& openBody(std::string_view body, bodyjson::Document& parsed, Request& request) {
  bodyjson::parseObject(body, parsed);
  const JsonValue& document = parsed.root();
  request.owner = owner(document);
  return document;
}

// Accepts 0 to 2147483647. The result is 64 bits wide, so the product of two such numbers still
// fits its type.
int64_t pageNumber(const JsonValue& body, const char* name) {
  const int64_t number = bodyjson::integerMember(body, "", name);
  if (number < 0 || number > INT32_MAX)
    throw badRequest(std::string(name) + " is not a 32-bit number of 0 or more");
  return number;
}

}  // namespace

// The order decides which refusal a value gets: an owner of 300 bytes that is also invalid UTF-8
// is reported as too large. Lengths are bytes, not characters, so "é" in UTF-8 counts as two.
void checkName(const std::string& text, std::size_t maxBytes, const std::string& what) {
  if (text.empty()) throw badRequest(what + " is empty");
  if (text.size() > maxBytes) {
    throw tooLarge(what + " is " + std::to_string(text.size()) + " bytes long; at most " +
                   std::to_string(maxBytes));
  }
  if (!isValidUtf8(text)) throw badRequest(what + " is not valid UTF-8");
}

AddRowsRequest parseAddRows(std::string_view body) {
  if (std::optional<QuickBatch> quick = readBatchQuickly(body, "rows", true)) {
    AddRowsRequest request;
    request.owner = std::move(quick->owner);
    request.rows = std::move(quick->rows);
    if (quick->schemaVersion) request.schemaVersion = static_cast<int32_t>(*quick->schemaVersion);
    return request;
  }
  return parseAddRowsThoroughly(body);
}

AddRowsRequest parseAddRowsThoroughly(std::string_view body) {
  bodyjson::Document parsed;
  AddRowsRequest request;
  const JsonValue& document = openBody(body, parsed, request);
  request.rows = parseRows(document, "rows");
  if (const std::optional<int64_t> version =
          bodyjson::optionalIntegerMember(document, "", "schemaVersion")) {
    if (*version < INT32_MIN || *version > INT32_MAX)
      throw badRequest("schemaVersion is not a 32-bit number");
    request.schemaVersion = static_cast<int32_t>(*version);
  }
  return request;
}

UpdateRowsRequest parseUpdateRows(std::string_view body) {
  if (std::optional<QuickBatch> quick = readBatchQuickly(body, "condition", false)) {
    return UpdateRowsRequest{std::move(quick->owner), std::move(quick->rows)};
  }
  bodyjson::Document parsed;
  UpdateRowsRequest request;
  const JsonValue& document = openBody(body, parsed, request);
  request.rows = parseRows(document, "condition");
  return request;
}

RowKeysRequest parseRowKeys(std::string_view body) {
  bodyjson::Document parsed;
  RowKeysRequest request;
  const JsonValue& document = openBody(body, parsed, request);
  request.partition = partitionOf(document);
  const bodyjson::Array keys = bodyjson::arrayMember(document, "", "rowKeys");
  checkBatchSize(keys.Size(), "row keys");
  const bodyjson::Path whole;
  for (std::size_t i = 0; i < keys.Size(); ++i) {
    const bodyjson::Path path = whole.element("rowKeys", i);
    if (!keys[i].IsString()) throw badRequest(path.text() + " is not a string");
    request.rowKeys.push_back(lookupKey(bodyjson::text(keys[i]), path));
  }
  return request;
}

ScanRowsRequest parseScanRows(std::string_view body) {
  bodyjson::Document parsed;
  ScanRowsRequest request;
  const JsonValue& document = openBody(body, parsed, request);
  request.partition = partitionOf(document);
  request.filter = filterOf(document);
  request.page = pageNumber(document, "page");
  request.pageSize = pageNumber(document, "pageSize");
  return request;
}

namespace {

ToolRowsRequest parseToolRows(const JsonValue& document, bool filterRequired) {
  ToolRowsRequest request;
  request.owner = owner(document);
  if (document.HasMember("partition"))
    request.partition = partitionOf(document);
  if (filterRequired || document.HasMember("filterConditionList")) {
    request.filter = filterOf(document);
  }
  return request;
}

}  // namespace

// A continuation key is the last row a page held: a key no row may have
// (over-long, not UTF-8) or one outside the scanned partition is a caller's
// mistake, and answering it with some other page would lose rows silently.
std::string continuationKey(const JsonValue& after, const char* member) {
  const std::string path = bodyjson::memberPath("after", member);
  std::string key(bodyjson::stringMember(after, "after", member));
  if (key.size() > limits::kKeyBytes) {
    throw badRequest(path + " is " + std::to_string(key.size()) + " bytes long; a key has at most " +
                     std::to_string(limits::kKeyBytes));
  }
  if (!isValidUtf8(key)) throw badRequest(path + " is not valid UTF-8");
  return key;
}

ToolRowsRequest parseToolScan(std::string_view body) {
  bodyjson::Document parsed;
  bodyjson::parseObject(body, parsed);
  const JsonValue& document = parsed.root();
  ToolRowsRequest request = parseToolRows(document, true);
  request.pageSize = pageNumber(document, "pageSize");
  if (!document.HasMember("after")) {
    request.page = pageNumber(document, "page");
    return request;
  }
  const JsonValue& after = bodyjson::objectMember(document, "", "after");
  request.after.emplace(continuationKey(after, "partition"), continuationKey(after, "rowKey"));
  if (request.partition && *request.partition != request.after->first) {
    throw badRequest("after.partition " + quoted(request.after->first) +
                     " is not the scanned partition " + quoted(*request.partition));
  }
  if (document.HasMember("page") && pageNumber(document, "page") != 0)
    throw badRequest("a scan that continues after a key takes no page number (page must be 0)");
  return request;
}

// Reads no paging members, so page and pageSize keep their 0 even when the body has them.
ToolRowsRequest parseToolCount(std::string_view body) {
  bodyjson::Document parsed;
  bodyjson::parseObject(body, parsed);
  return parseToolRows(parsed.root(), false);
}

}  // namespace server
}  // namespace vela
