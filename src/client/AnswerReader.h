// The service's answers as the client reads them: the envelope's result code
// and message as the service wrote them, and every number read from its exact
// text (a Double is the value its text denotes, a Long keeps all 64 bits,
// -0.0 its sign).
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vela/Keys.h"
#include "vela/Record.h"
#include "vela/Result.h"

namespace vela {
namespace answer {

using Json = rapidjson::Value;

// An answer's status and body read as the envelope: its "data" handed to
// decode on success (code 10000 under status 200), a Refused error for any
// other code, HttpStatus for another status without an envelope, BadAnswer
// for anything else; decode returns Result<T>.
template <typename T, typename Decode>
Result<T> read(int status, const std::string& body, Decode&& decode);

// BadAnswer with the message.
Error badAnswer(std::string message);

// Decoders of "data".
Result<Done> nothing(const Json& data);
Result<bool> boolean(const Json& data);
Result<std::vector<std::string>> names(const Json& data);          // ["a","b"]
Result<std::vector<std::string>> namespaces(const Json& data);     // {"namespaces":[…]}
Result<std::vector<PartitionCount>> partitions(const Json& data);  // {"partitions":[…]}
Result<PartitionPage> partitionPage(const Json& data);             // {"partitions":[…],"more":b}
Result<int64_t> count(const Json& data);                           // {"rows":N}
Result<RowCount> rowCount(const Json& data);                       // {"rows":N,"atLeast":b}
Result<std::vector<Record>> rows(const Json& data);                // {"rows":[row…]}
Result<RowPage> page(const Json& data);                            // a scan's answer
Result<std::vector<KeyInfo>> keys(const Json& data);               // {"keys":[key…]}
Result<KeyInfo> key(const Json& data);                             // one key
Result<MadeKey> madeKey(const Json& data);                         // {"key":text, key…}

// The envelope, parsed: nullptr data and an error set when it is not one.
// A small answer (a write's, a lookup's) fits the first block, which lives
// here and not on the heap: a fresh heap block of the document's default
// 64 KiB made malloc sweep its free lists on every call. A larger answer
// takes blocks of that size from the heap, as before.
struct Envelope {
  static constexpr size_t kFirstBlock = 2048;
  static constexpr size_t kParseStack = 256;
  alignas(std::max_align_t) char firstBlock[kFirstBlock];
  rapidjson::MemoryPoolAllocator<> pool{firstBlock, sizeof firstBlock};
  rapidjson::Document document{&pool, kParseStack};
  const Json* data = nullptr;
  std::optional<Error> error;
};
void readEnvelope(int status, const std::string& body, Envelope& envelope);

template <typename T, typename Decode>
Result<T> read(int status, const std::string& body, Decode&& decode) {
  Envelope envelope;
  readEnvelope(status, body, envelope);
  if (envelope.error) return std::move(*envelope.error);
  return decode(*envelope.data);
}

}  // namespace answer
}  // namespace vela
