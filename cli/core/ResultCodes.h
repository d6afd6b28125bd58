// The service's result codes, as the local service documents them.
#pragma once

#include <string>

namespace velatable {

constexpr int kResultOk = 10000;

// "table not found" and the like; "result code N" for a code it does not know.
std::string describeResultCode(int code);

}  // namespace velatable
