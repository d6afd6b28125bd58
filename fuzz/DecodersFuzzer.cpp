// The answer decoders on any status-200 body: none may crash, each gives what
// the envelope says and nothing else, and each throws only where the library
// lets the pipeline's handler take over (invalid UTF-8 in a name; a
// successful row answer without "data").
#include <cpprest/asyncrt_utils.h>

#include <stdexcept>

#include "CheckingRow.h"
#include "Decoders.h"
#include "FuzzInput.h"
#include "codec/RowCodec.h"

namespace {

using web::json::value;
using namespace vela;
using fuzz::require;

bool hasCode10000(const value& answer) {
  return answer.is_object() && answer.has_field("code") && answer.at("code").is_integer() &&
         answer.at("code").serialize() == "10000";
}

void checkCodeDecoders(const value& answer) {
  const bool success = hasCode10000(answer);
  require(decode::codeIsSuccess(answer) == success, "the code test is: an integral 10000");
  require(decode::codeOnly(answer) == success, "codeOnly is the code test");
  const bool trueData = success && answer.has_field("data") && answer.at("data").is_boolean() &&
                        answer.at("data").as_bool();
  require(decode::codeAndTrueData(answer) == trueData, "codeAndTrueData needs data true");
}

void checkNameList(const value& answer) {
  std::vector<std::u16string> expected;
  bool badText = false;
  if (answer.is_object() && answer.has_field("code") && answer.at("code").is_integer() &&
      answer.has_field("data") && answer.at("data").is_array()) {
    for (const value& element : answer.at("data").as_array()) {
      if (!element.is_string()) continue;
      try {
        expected.push_back(utility::conversions::utf8_to_utf16(element.as_string()));
      } catch (const std::range_error&) {
        badText = true;
        break;
      }
    }
  }
  try {
    const std::vector<std::u16string> names = decode::nameList(answer);
    require(!badText, "a name that is no UTF-8 fails the list");
    require(names == expected, "nameList gives the string elements of data, in order");
  } catch (const std::range_error&) {
    require(badText, "nameList throws only for a name that is no UTF-8");
  }
}

void checkRows(const value& answer) {
  const bool success = hasCode10000(answer);
  const bool noData = success && !answer.has_field("data");
  const web::json::array* rows = nullptr;
  try {
    rows = decode::rows(answer);
    require(!noData, "a successful row answer without data throws");
  } catch (const web::json::json_exception&) {
    require(noData, "rows throws only when a successful answer has no data");
    return;
  }
  const bool hasRows =
      success && answer.at("data").has_field("rows") && answer.at("data").at("rows").is_array();
  require((rows != nullptr) == hasRows, "rows finds exactly data.rows as an array");
  if (rows == nullptr) return;
  require(rows == &answer.at("data").at("rows").as_array(), "rows points into the answer");

  // Each element through the row reader, as scanRows does; anything it
  // throws ends the call in the pipeline's handler.
  for (const value& element : *rows) {
    fuzz::CheckingRow row;
    try {
      codec::readRow(row, element);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<value> answer = fuzz::parseAnswer(data, size);
  if (!answer) return 0;
  checkCodeDecoders(*answer);
  checkNameList(*answer);
  checkRows(*answer);
  return 0;
}
