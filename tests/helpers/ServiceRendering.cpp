/*
 * Builds the text of a read answer from the body of a row write. The body is parsed once, its
 * first row is taken, and jsonField picks a rendering for each field by its type number. Field
 * values come as strings whatever their type.
 */
#include "ServiceRendering.h"

#include <cpprest/json.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vela {
namespace testing {
namespace {

std::string jsonString(const std::string& text) {
  return web::json::value::string(text).serialize();
}

std::string jsonDouble(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  // strtod gives infinity for text beyond the range of a double and also reads "nan"; JSON has no
  // number for either.
  if (!std::isfinite(value)) throw std::invalid_argument("no JSON number for " + text);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so result.ptr marks the end.
  std::string out(buffer, result.ptr);
  // to_chars writes 3.0 as "3", which gets ".0" here; "0.5" and "1e+30" pass unchanged.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string jsonField(const web::json::value& field) {
  const std::string text = field.at("value").as_string();
  switch (field.at("type").as_integer()) {
    case 0:
      return jsonString(text);
    case 1:
      // Going through a number normalises the text, "007" to 7, and throws when it does not fit 64
      // bits.
      return std::to_string(std::stoll(text));
    case 2:
      return jsonDouble(text);
    case 3:
      return text == "true" ? "true" : "false";
  }
  throw std::invalid_argument("no field type " + field.at("type").serialize());
}

}  // namespace

std::string getRowAnswerFor(const std::string& writeBody, const std::string& etag) {
  const web::json::value body = web::json::value::parse(writeBody);
  const web::json::value& rows = body.has_field("rows") ? body.at("rows") : body.at("condition");
  const web::json::value& row = rows.at(0);
  std::string answer = "{\"partition\":" + row.at("partition").serialize() +
                       ",\"rowKey\":" + row.at("rowKey").serialize() +
                       ",\"etag\":" + jsonString(etag);
  for (const web::json::value& field : row.at("fields").as_array()) {
    answer += "," + field.at("name").serialize() + ":" + jsonField(field);
  }
  return R"({"code":10000,"data":{"rows":[)" + answer + "}]}}";
}

}  // namespace testing
}  // namespace vela
