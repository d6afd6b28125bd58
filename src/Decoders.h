// Decoders of the answer envelope {"code":…,"data":…} of a status-200 answer.
// None logs or writes the last error: a refused answer is simply the failure
// value.
#pragma once

#include <cpprest/json.h>

#include <string>
#include <vector>

namespace vela {
namespace decode {

// "code" is an integral number whose full value is 10000.
bool codeIsSuccess(const web::json::value& answer);

// Code only: the code says success.
bool codeOnly(const web::json::value& answer);

// Code and boolean data: an integral code, a boolean "data", the code says
// success and "data" is true.
bool codeAndTrueData(const web::json::value& answer);

// Code present, array data: the strings of "data" in order (other elements
// skipped) when "code" is integral, whatever its value, and "data" is an
// array; otherwise empty.
std::vector<std::u16string> nameList(const web::json::value& answer);

// The array "data"."rows" of a successful answer, or nullptr when the code is
// not success or "data" holds no array "rows". A missing "data" throws the
// JSON library's exception.
const web::json::array* rows(const web::json::value& answer);

}  // namespace decode
}  // namespace vela
