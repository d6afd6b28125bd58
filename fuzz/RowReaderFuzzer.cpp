// The row reader on any JSON value, with a row class whose deserialize uses
// ValueAsLong, ValueAsDouble and ValueAsBool. The reader walks the members in
// order: a key member that is no string throws the JSON library's error, a
// text that is no UTF-8 throws the conversion's range error, and in both
// cases deserialize never runs; otherwise deserialize runs once with one
// column per string, boolean or number member, in order, typed by its JSON
// type, and only the row's own conversions may throw.
#include <cpprest/asyncrt_utils.h>

#include <cmath>
#include <stdexcept>

#include "CheckingRow.h"
#include "FuzzInput.h"
#include "codec/RowCodec.h"

namespace {

using web::json::value;
using namespace vela;
using fuzz::require;

enum class Expected { Reads, JsonError, TextError };

bool isUtf8(const std::string& text) {
  try {
    utility::conversions::utf8_to_utf16(text);
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

bool isKey(const std::string& name) {
  return name == "partition" || name == "rowKey" || name == "etag";
}

bool makesColumn(const value& field) {
  return field.is_string() || field.is_boolean() || field.is_number();
}

TableValueType typeOf(const value& field) {
  if (field.is_string()) return String;
  if (field.is_boolean()) return Bool;
  return field.as_number().is_integral() ? Long : Double;
}

int64_t sameBits(const web::json::number& number) {
  return number.is_int64() ? number.to_int64() : static_cast<int64_t>(number.to_uint64());
}

// Six decimals: the text is off by half a millionth at most, plus the
// rounding of the double it is read back into.
bool closeEnough(double read, double original) {
  if (std::isnan(original)) return std::isnan(read);
  if (std::isinf(original)) return read == original;
  return std::fabs(read - original) <= 5e-7 + std::fabs(original) * 1e-15;
}

// What the walk over the members meets first.
Expected expectedOutcome(const value& answerRow) {
  if (!answerRow.is_object()) return Expected::JsonError;
  for (const auto& member : answerRow.as_object()) {
    const value& field = member.second;
    if (isKey(member.first)) {
      if (!field.is_string()) return Expected::JsonError;
      if (!isUtf8(field.as_string())) return Expected::TextError;
    } else if (makesColumn(field)) {
      if (!isUtf8(member.first)) return Expected::TextError;
      if (field.is_string() && !isUtf8(field.as_string())) return Expected::TextError;
    }
  }
  return Expected::Reads;
}

// After a read: the keys are the last of each name, and the bag held one
// column per string, boolean or number member, in order.
void checkRead(const value& answerRow, const fuzz::CheckingRow& row) {
  std::u16string partition, rowKey, eTag;
  std::size_t column = 0;
  for (const auto& member : answerRow.as_object()) {
    const value& field = member.second;
    if (member.first == "partition")
      partition = utility::conversions::utf8_to_utf16(field.as_string());
    if (member.first == "rowKey") rowKey = utility::conversions::utf8_to_utf16(field.as_string());
    if (member.first == "etag") eTag = utility::conversions::utf8_to_utf16(field.as_string());
    if (isKey(member.first) || !makesColumn(field)) continue;
    require(column < row.seen.size(), "a column for every string, boolean and number");
    const fuzz::CheckingRow::Seen& seen = row.seen[column++];
    require(seen.name == utility::conversions::utf8_to_utf16(member.first),
            "columns in member order");
    require(seen.type == typeOf(field), "a column's type is its value's JSON type");
    if (field.is_string()) {
      require(seen.text == utility::conversions::utf8_to_utf16(field.as_string()),
              "a String column holds the string unchanged");
    } else if (field.is_boolean()) {
      require(ITableColumn::ValueAsBool(seen.text) == field.as_bool(),
              "a Bool column holds the boolean");
    } else if (seen.type == Long) {
      require(ITableColumn::ValueAsLong(seen.text) == sameBits(field.as_number()),
              "a Long column holds the integer, above INT64_MAX with the same 64 bits");
    } else {
      require(closeEnough(ITableColumn::ValueAsDouble(seen.text), field.as_double()),
              "a Double column holds the number to six decimals");
    }
  }
  require(column == row.seen.size(), "no column beyond the members");
  require(row.getPartitionKey() == partition, "partition is the last partition member");
  require(row.getRowKey() == rowKey, "rowKey is the last rowKey member");
  require(row.getETag() == eTag, "etag is the last etag member");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<value> answerRow = fuzz::parseAnswer(data, size);
  if (!answerRow) return 0;

  const Expected expected = expectedOutcome(*answerRow);
  fuzz::CheckingRow row;
  try {
    codec::readRow(row, *answerRow);
    require(expected == Expected::Reads, "the reader refuses what it must refuse");
    require(row.deserializeCalls == 1, "deserialize runs exactly once");
    checkRead(*answerRow, row);
  } catch (const web::json::json_exception&) {
    require(expected == Expected::JsonError, "a JSON error only for a bad key or a non-object");
    require(row.deserializeCalls == 0, "no deserialize after a JSON error");
  } catch (const std::range_error&) {
    require(expected == Expected::TextError, "a range error only for a text that is no UTF-8");
    require(row.deserializeCalls == 0, "no deserialize after a text error");
  } catch (const std::invalid_argument&) {
    // The row's own ValueAsLong or ValueAsDouble on a text that is no number.
    require(expected == Expected::Reads && row.deserializeCalls == 1, "only the row's own read");
  } catch (const std::out_of_range&) {
    require(expected == Expected::Reads && row.deserializeCalls == 1, "only the row's own read");
  }
  return 0;
}
