// The JSON form of columns and rows, both directions. Not exported.
#pragma once

#include <cpprest/json.h>
#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vela/TableColumn.h"
#include "vela/TableRow.h"

namespace vela {
namespace codec {

// {"name":…,"type":…,"value":…}; calls getColumnName, getValue, getValueType
// in that order.
web::json::value writeColumn(const ITableColumn& column);

// {"etag":…,"fields":[…],"force":1 (entity tag exactly "*"),"partition":…,
// "rowKey":…}. Calls serialize with a fresh bag, then the key getters.
web::json::value writeRow(ITableRow& row);

// Fills row from one flat answer row object: the key members through the
// setters, every other string, number or boolean member as a column of the
// bag handed to deserialize. Throws web::json::json_exception when value is
// not an object or a key member is not a string; deserialize then does not run.
void readRow(ITableRow& row, const web::json::value& value);

// The rows of a scan's answer of the plain form, read without the cpprestsdk
// document: one JSON text (UTF-8, no comments, nothing after it) whose object
// has one "code", the integer 10000, and one "data", an object with one
// "rows", an array of row objects; no row repeats a member name, its key
// members are strings and every other member a string, number, boolean or
// null. For such a text, filling row i gives exactly what readRow gives on
// the cpprestsdk document of the same element: the same setter and bag calls
// in the same order (members by ascending name), the same column texts, the
// same exceptions. Any other text is not plain: the caller reads it through
// the document, which decides what it means.
class PlainRows {
 public:
  // False when the text is not of the plain form; nothing is kept then.
  bool parse(const std::string& body);
  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  void readRow(std::size_t index, ITableRow& row) const;

 private:
  rapidjson::Document document_;
  // The members of every row, each row's sorted by name; row i's are
  // members_[starts_[i]] up to members_[starts_[i + 1]].
  std::vector<const rapidjson::Value::Member*> members_;
  std::vector<std::size_t> starts_;
};

}  // namespace codec
}  // namespace vela
