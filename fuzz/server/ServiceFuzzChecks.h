// What the service's fuzz targets share: the fuzzer's bytes as a request
// body, the one kind of exception a parser may throw (a ServiceError, the
// answer to a bad request), and the promises a parsed request keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"

namespace vela {
namespace fuzz {

// Ends the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] void broken(const char* promise);
inline void require(bool holds, const char* promise) {
  if (!holds) broken(promise);
}

inline std::string_view bodyOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs parse; a ServiceError of "bad request" or "too large" is a proper
// refusal (false), anything else that escapes is a crash.
bool parsesOrRefuses(const std::function<void()>& parse);

// A name, key or owner as the service keeps it: 1 to maxBytes of UTF-8.
void requireName(const std::string& text, std::size_t maxBytes, const char* promise);

// A key a read looks up (a partition, a row key): within its limit; it may
// be empty, as such a key finds nothing.
inline void requireLookupKey(const std::string& key, const char* promise) {
  require(key.size() <= server::limits::kKeyBytes, promise);
}

// The fuzzer's bytes through a body parser: nothing for a proper refusal,
// else the parsed body, whose owner is a checked name (every body has one).
template <class Request>
std::optional<Request> parsedBody(const uint8_t* data, size_t size,
                                  Request (*parse)(std::string_view)) {
  std::optional<Request> request;
  if (!parsesOrRefuses([&] { request = parse(bodyOf(data, size)); })) return std::nullopt;
  requireName(request->owner, server::limits::kNameBytes, "the owner is a checked name");
  return request;
}

// A row as written: names and keys checked, one field per name, and its
// fields reading back from their stored form exactly as they went in.
void requireSoundRow(const server::RowWrite& row);

// The quick reading that writes rows' fields straight into stored form:
// every row it takes is the parsed row, stored as encodeStoredFields stores
// it; of a refused body (parsed null) it must decline some row.
void requireStoredAsParsed(std::string_view body, std::string_view rowsMember,
                           bool allowSchemaVersion, const std::vector<server::RowWrite>* parsed);

}  // namespace fuzz
}  // namespace vela
