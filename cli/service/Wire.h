// Request bodies as the tool sends them. A field value travels as text; a
// Double is written in the shortest text that reads back as the same value.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RowText.h"
#include "ScanRequest.h"

namespace velatable {

// {"name":…,"type":…,"value":"text"}
web::json::value fieldObject(const FieldText& field);
// {"partition","rowKey","etag","fields":[…]}; the entity tag "*" also sends
// "force":1, which is what asks the service to write whatever it holds.
web::json::value rowObject(const vela::DynamicRow& row);
web::json::value rowArray(const std::vector<vela::DynamicRow>& rows);
// {"condition":"MUST_PASS_ALL"|"MUST_PASS_ONE","fieldFilters":[…]}
web::json::value filterObject(const ScanRequest& request);
web::json::value stringArray(const std::vector<std::string>& texts);

}  // namespace velatable
