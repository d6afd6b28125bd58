#include "codec/RowCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Text.h"
#include "codec/NumberText.h"
#include "model/Columns.h"

namespace vela {
namespace codec {
namespace {

using web::json::value;
using Members = std::vector<std::pair<utility::string_t, value>>;

// The key members of an answer row; compared as views, so that a name of
// another length is told apart by its length alone.
constexpr std::string_view kPartitionMember = "partition";
constexpr std::string_view kRowKeyMember = "rowKey";
constexpr std::string_view kETagMember = "etag";

// Names and texts are mostly ASCII, which converts unit for unit in either
// direction; anything else takes the full conversion, with its checks.
bool isAscii(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

bool isAscii(std::string_view text) {
  for (char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

std::string narrowed(const std::u16string& text) {
  if (!isAscii(text)) return text::toUtf8(text);
  return std::string(text.begin(), text.end());
}

std::u16string widened(std::string_view text) {
  if (!isAscii(text)) return text::toUtf16(std::string(text));
  return std::u16string(text.begin(), text.end());
}

value jsonString(const std::u16string& text) { return value::string(narrowed(text)); }

// Members are sorted by key (keep-order off), as in every object we send.
value sortedObject(Members members) { return value::object(std::move(members), false); }

// The integral value of a JSON number. One above INT64_MAX is held unsigned
// and is taken with the same 64 bits.
int64_t integralValue(const web::json::number& number) {
  return number.is_int64() ? number.to_int64() : static_cast<int64_t>(number.to_uint64());
}

enum class KeyMember { None, Partition, RowKey, ETag };

KeyMember keyMember(std::string_view name) {
  if (name == kPartitionMember) return KeyMember::Partition;
  if (name == kRowKeyMember) return KeyMember::RowKey;
  if (name == kETagMember) return KeyMember::ETag;
  return KeyMember::None;
}

void setKey(ITableRow& row, KeyMember key, std::string_view text) {
  if (key == KeyMember::Partition) {
    row.setPartitionKey(widened(text));
  } else if (key == KeyMember::RowKey) {
    row.setRowKey(widened(text));
  } else {
    row.setETag(widened(text));
  }
}

// The columns of the answer members, whichever reader found their values.
std::shared_ptr<ITableColumn> textColumn(std::string_view name, std::string_view text) {
  return model::makeColumn(widened(name), String, widened(text));
}
std::shared_ptr<ITableColumn> boolColumn(std::string_view name, bool value) {
  return model::makeColumn(widened(name), Bool, ITableColumn::ValueAsString(value));
}
// A number written with a fraction or an exponent ("1.0", "1e2").
std::shared_ptr<ITableColumn> doubleColumn(std::string_view name, double value) {
  return model::makeColumn(widened(name), Double, ITableColumn::ValueAsString(value));
}
std::shared_ptr<ITableColumn> longColumn(std::string_view name, int64_t value) {
  return model::makeColumn(widened(name), Long, ITableColumn::ValueAsString(value));
}

// The column an answer member makes, or an empty pointer for a null, object
// or array value, which no field of a row can hold.
std::shared_ptr<ITableColumn> columnOf(const utility::string_t& name, const value& field) {
  switch (field.type()) {
    case value::String:
      return textColumn(name, field.as_string());
    case value::Boolean:
      return boolColumn(name, field.as_bool());
    case value::Number: {
      const web::json::number& number = field.as_number();
      if (!number.is_integral()) return doubleColumn(name, number.to_double());
      return longColumn(name, integralValue(number));
    }
    default:
      return nullptr;
  }
}

using Json = rapidjson::Value;

// Numbers as the cpprestsdk parser holds them: an integer literal as a
// signed 64-bit value, else (above INT64_MAX) unsigned, else as a double,
// like every literal with a fraction or an exponent; the double is the
// correctly rounded value of the text, as strtod gives it. A literal whose
// double is out of range fails the parse: the caller then reads the text
// through the document.
bool cpprestNumber(rapidjson::Document& document, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t whole = 0;
    auto read = std::from_chars(begin, end, whole);
    if (read.ec == std::errc() && read.ptr == end) return document.Int64(whole);
    uint64_t positive = 0;
    read = std::from_chars(begin, end, positive);
    if (read.ec == std::errc() && read.ptr == end) return document.Uint64(positive);
  }
  double number = 0;
  const auto read = std::from_chars(begin, end, number);
  return read.ec == std::errc() && read.ptr == end && document.Double(number);
}

std::string_view textOf(const Json& value) {
  return std::string_view(value.GetString(), value.GetStringLength());
}

// A value no deeper than one level of its own: a scalar, or an object or
// array of scalars. With it the plain form nests at most four levels, which
// every JSON reader takes.
bool isFlat(const Json& value) {
  if (value.IsObject()) {
    for (const auto& member : value.GetObject()) {
      if (member.value.IsObject() || member.value.IsArray()) return false;
    }
  } else if (value.IsArray()) {
    for (const Json& element : value.GetArray()) {
      if (element.IsObject() || element.IsArray()) return false;
    }
  }
  return true;
}

// Every member but the one named is flat.
bool othersFlat(const Json& object, std::string_view except) {
  for (const auto& member : object.GetObject()) {
    if (textOf(member.name) != except && !isFlat(member.value)) return false;
  }
  return true;
}

// The one member of that name, or nullptr when there is none or more than one.
const Json* onlyMember(const Json& object, std::string_view name) {
  const Json* found = nullptr;
  for (const auto& member : object.GetObject()) {
    if (textOf(member.name) != name) continue;
    if (found != nullptr) return nullptr;
    found = &member.value;
  }
  return found;
}

}  // namespace

value writeColumn(const ITableColumn& column) {
  Members members;
  members.reserve(3);
  members.emplace_back("name", jsonString(column.getColumnName()));
  members.emplace_back("value", jsonString(column.getValue()));
  members.emplace_back("type", value::number(static_cast<int32_t>(column.getValueType())));
  return sortedObject(std::move(members));
}

value writeRow(ITableRow& row) {
  TableRowSerializeContext bag;
  row.serialize(&bag);

  const std::vector<std::shared_ptr<ITableColumn>>& columns = bag.getColumns();
  std::vector<value> fields;
  fields.reserve(columns.size());
  for (const std::shared_ptr<ITableColumn>& column : columns) {
    fields.push_back(writeColumn(*column));
  }

  Members members;
  members.reserve(5);
  members.emplace_back("partition", jsonString(row.getPartitionKey()));
  members.emplace_back("rowKey", jsonString(row.getRowKey()));
  members.emplace_back("etag", jsonString(row.getETag()));
  // Only the entity tag "*" itself asks the service to overwrite whatever
  // version it holds; the integer 1, not true, is what it expects.
  if (row.getETag() == u"*") members.emplace_back("force", value::number(1));
  members.emplace_back("fields", value::array(std::move(fields)));
  return sortedObject(std::move(members));
}

void readRow(ITableRow& row, const value& answerRow) {
  // On the stack: the bag lives only for this row's deserialize.
  TableRowSerializeContext bag;
  for (const auto& member : answerRow.as_object()) {
    const utility::string_t& name = member.first;
    const value& field = member.second;
    // The key members are matched whole and exactly; their values must be
    // strings (as_string throws otherwise, before deserialize runs).
    if (const KeyMember key = keyMember(name); key != KeyMember::None) {
      setKey(row, key, field.as_string());
    } else if (std::shared_ptr<ITableColumn> column = columnOf(name, field)) {
      bag.addColumn(column);
    }
  }
  row.deserialize(&bag);
}

bool PlainRows::parse(const std::string& body) {
  members_.clear();
  starts_.clear();
  // The reader would take a NUL byte after the value for the end of the
  // text; so it stops after the value, and only JSON white space may follow.
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  std::size_t used = 0;
  if (!parseNumbersAsText<kFlags>(body, document_, cpprestNumber, &used) || !document_.IsObject())
    return false;
  if (body.find_first_not_of(" \t\n\r", used) != std::string::npos) return false;
  const Json* code = onlyMember(document_, "code");
  if (code == nullptr || !code->IsInt64() || code->GetInt64() != 10000) return false;
  const Json* data = onlyMember(document_, "data");
  if (data == nullptr || !data->IsObject() || !othersFlat(document_, "data")) return false;
  const Json* rows = onlyMember(*data, "rows");
  if (rows == nullptr || !rows->IsArray() || !othersFlat(*data, "rows")) return false;

  starts_.reserve(rows->Size() + 1);
  starts_.push_back(0);
  for (const Json& row : rows->GetArray()) {
    const std::size_t start = members_.size();
    if (!row.IsObject() || !isFlat(row)) return false;
    for (const auto& member : row.GetObject()) {
      if (keyMember(textOf(member.name)) != KeyMember::None && !member.value.IsString())
        return false;
      members_.push_back(&member);
    }
    const auto byName = [](const Json::Member* a, const Json::Member* b) {
      return textOf(a->name) < textOf(b->name);
    };
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
    std::sort(first, members_.end(), byName);
    const auto sameName = [](const Json::Member* a, const Json::Member* b) {
      return textOf(a->name) == textOf(b->name);
    };
    if (std::adjacent_find(first, members_.end(), sameName) != members_.end()) return false;
    starts_.push_back(members_.size());
  }
  return true;
}

void PlainRows::readRow(std::size_t index, ITableRow& row) const {
  TableRowSerializeContext bag;
  for (std::size_t i = starts_[index]; i < starts_[index + 1]; ++i) {
    const std::string_view name = textOf(members_[i]->name);
    const Json& field = members_[i]->value;
    if (const KeyMember key = keyMember(name); key != KeyMember::None) {
      setKey(row, key, textOf(field));
    } else if (field.IsString()) {
      bag.addColumn(textColumn(name, textOf(field)));
    } else if (field.IsBool()) {
      bag.addColumn(boolColumn(name, field.GetBool()));
    } else if (field.IsDouble()) {
      bag.addColumn(doubleColumn(name, field.GetDouble()));
    } else if (field.IsInt64()) {
      bag.addColumn(longColumn(name, field.GetInt64()));
    } else if (field.IsUint64()) {
      // Above INT64_MAX: the signed integer with the same 64 bits.
      bag.addColumn(longColumn(name, static_cast<int64_t>(field.GetUint64())));
    }
  }
  row.deserialize(&bag);
}

}  // namespace codec
}  // namespace vela
