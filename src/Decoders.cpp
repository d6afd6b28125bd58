#include "Decoders.h"

#include "Text.h"

namespace vela {
namespace decode {
namespace {

// The envelope keys. Plain constants: nothing to destroy at exit while a call
// may still be decoding on another thread.
constexpr char kCode[] = "code";
constexpr char kData[] = "data";

}  // namespace

bool codeIsSuccess(const web::json::value& answer) {
  if (!answer.has_integer_field(kCode)) return false;
  // The whole integral value counts: a code of 2^32 + 10000 is no success.
  const web::json::number& code = answer.at(kCode).as_number();
  return code.is_int64() && code.to_int64() == 10000;
}

bool codeOnly(const web::json::value& answer) { return codeIsSuccess(answer); }

bool codeAndTrueData(const web::json::value& answer) {
  if (!answer.has_integer_field(kCode) || !answer.has_boolean_field(kData)) return false;
  return codeIsSuccess(answer) && answer.at(kData).as_bool();
}

std::vector<std::u16string> nameList(const web::json::value& answer) {
  std::vector<std::u16string> names;
  if (!answer.has_integer_field(kCode) || !answer.has_array_field(kData)) return names;
  const web::json::array& data = answer.at(kData).as_array();
  names.reserve(data.size());
  for (const web::json::value& element : data) {
    if (element.is_string()) names.push_back(text::toUtf16(element.as_string()));
  }
  return names;
}

const web::json::array* rows(const web::json::value& answer) {
  if (!codeIsSuccess(answer)) return nullptr;
  const web::json::value& data = answer.at(kData);
  if (!data.has_array_field(U("rows"))) return nullptr;
  return &data.at(U("rows")).as_array();
}

}  // namespace decode
}  // namespace vela
