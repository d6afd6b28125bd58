// The JSON form of scan filters. Not exported.
#pragma once

#include <cpprest/json.h>

#include <string>

#include "vela/ScanFilter.h"

namespace vela {
namespace codec {

// Wire names; the empty string for a value outside the table.
std::u16string conditionName(FilterConditon condition);
std::u16string compareOpName(ColumnFilterCompareOp op);

// {"compareOp":…,"field":{column object}}. Throws std::invalid_argument when
// the filter holds no column.
web::json::value encodeColumnFilter(const IColumnFilter& filter);

// {"condition":…,"fieldFilters":[…]}. Throws std::invalid_argument for an
// empty entry in the list.
web::json::value encodeScanFilter(IRowScanFilter& filter);

}  // namespace codec
}  // namespace vela
