#include "ServiceFuzzChecks.h"

#include <cpprest/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "protocol/Envelope.h"
#include "protocol/Limits.h"
#include "protocol/RowBatchReader.h"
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

// Only ServiceError is caught; another exception leaves this function and the fuzz target, which
// libFuzzer reports as a crash.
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
    // With an error code the parser reports bad JSON here instead of throwing. The code is looked
    // up only after parseError is found clear.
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
    // insert returns false in second for a name already in the set, so a repeated name ends the
    // run.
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
  // Maps sort by name, so field order drops out of the comparison. The variant compares its type
  // as well as its value: a number that came back as another type would fail.
  require(stored == written, "a stored field keeps its name, type and value");
}

void requireStoredAsParsed(std::string_view body, std::string_view rowsMember,
                           bool allowSchemaVersion, const std::vector<RowWrite>* parsed) {
  QuickRowReader reader(body, rowsMember, allowSchemaVersion);
  if (!reader.opened()) return;
  require(!parsed || reader.top().rowCount == parsed->size(), "the quick reading counts the rows");
  std::string stored;
  for (std::size_t i = 0; i < reader.top().rowCount; ++i) {
    RowWrite row;
    if (!reader.next(row, stored)) return;
    // A refused body's rows before the refused one may read well.
    if (!parsed) continue;
    const RowWrite& expected = (*parsed)[i];
    require(row.partition == expected.partition && row.rowKey == expected.rowKey &&
                row.etag == expected.etag && row.force == expected.force,
            "the quick reading finds the row's keys");
    require(stored == encodeStoredFields(expected.fields),
            "the quick reading stores the fields as the parsed ones are stored");
  }
  require(parsed != nullptr, "the quick reading takes every row of no refused body");
}

}  // namespace fuzz
}  // namespace vela
