#include "ServiceFuzzChecks.h"

#include <cpprest/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "protocol/Envelope.h"
#include "protocol/Limits.h"
#include "protocol/ServiceError.h"
#include "domain/StoredFields.h"
#include "protocol/Text.h"

namespace vela {
namespace fuzz {

using namespace server;

void broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

bool parsesOrRefuses(const std::function<void()>& parse) {
  try {
    parse();
    return true;
  } catch (const ServiceError& error) {
    require(error.code() == ResultCode::BadRequest || error.code() == ResultCode::TooLarge,
            "a request is refused as bad or too large, nothing else");
    // The refusal goes back to a client that reads it as JSON.
    const std::string envelope = refusalEnvelope(error.code(), error.what());
    require(isValidUtf8(envelope), "a refusal is UTF-8 whatever the request held");
    std::error_code parseError;
    const web::json::value parsed = web::json::value::parse(envelope, parseError);
    require(!parseError && parsed.at("code").as_integer() == static_cast<int>(error.code()),
            "a refusal is a JSON envelope with its code");
    return false;
  }
}

void requireName(const std::string& text, std::size_t maxBytes, const char* promise) {
  require(!text.empty() && text.size() <= maxBytes && isValidUtf8(text), promise);
}

void requireSoundRow(const RowWrite& row) {
  requireName(row.partition, limits::kKeyBytes, "a written partition key is a checked key");
  requireName(row.rowKey, limits::kKeyBytes, "a written row key is a checked key");
  std::set<std::string> names;
  for (const Field& field : row.fields) {
    requireName(field.name, limits::kNameBytes, "a field name is a checked name");
    require(names.insert(field.name).second, "one field per name");
    if (const auto* text = std::get_if<std::string>(&field.value))
      require(isValidUtf8(*text), "a String value is UTF-8");
    if (const auto* number = std::get_if<double>(&field.value))
      require(std::isfinite(*number), "a Double is finite");
  }

  // The stored form reads back as the very same fields (in the JSON
  // library's order, which filters do not care about).
  std::map<std::string, Value> written;
  for (const Field& field : row.fields) written.emplace(field.name, field.value);
  std::map<std::string, Value> stored;
  for (Field& field : decodeStoredFields(encodeStoredFields(row.fields)))
    require(stored.emplace(std::move(field.name), std::move(field.value)).second,
            "a stored name appears once");
  require(stored == written, "a stored field keeps its name, type and value");
}

}  // namespace fuzz
}  // namespace vela
