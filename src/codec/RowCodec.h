// The JSON form of columns and rows, both directions. Not exported.
#pragma once

#include <cpprest/json.h>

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

}  // namespace codec
}  // namespace vela
