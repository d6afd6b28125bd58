// What every fuzz target of the client shares: the fuzzer's bytes as the body
// of a status-200 answer, parsed the way the pipeline parses it, and a hard
// stop for a broken promise that the sanitizers would not see.
#pragma once

#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vela {
namespace fuzz {

// The answer document, or nullopt when the parser refuses the text (the
// pipeline then ends in its exception handler, which is not what is fuzzed
// here). The parser throws more than its json_exception: an escaped
// surrogate pair with a bad second half raises std::range_error.
inline std::optional<web::json::value> parseAnswer(const uint8_t* data, size_t size) {
  try {
    return web::json::value::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Ends the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

inline void require(bool holds, const char* promise) {
  if (!holds) broken(promise);
}

}  // namespace fuzz
}  // namespace vela
