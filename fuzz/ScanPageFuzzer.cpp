// A scan's answer through both readers: any text that the plain reader takes
// must be one that the cpprestsdk document reads as a successful page of as
// many rows, and each row read from the plain form must end exactly as it
// ends when read from the document: the same setter calls, the same columns
// in the same order, the same fields, or the same exception.
#include <cpprest/json.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "CheckingRow.h"
#include "Decoders.h"
#include "FuzzInput.h"
#include "codec/RowCodec.h"

namespace {

using namespace vela;
using fuzz::require;

// How one read ended: the row it left and the exception, if any.
struct Outcome {
  std::u16string partition, rowKey, eTag;
  int deserializeCalls = 0;
  std::vector<fuzz::CheckingRow::Seen> seen;
  std::optional<std::u16string> name;
  std::optional<int64_t> age;
  std::optional<double> score;
  std::optional<bool> active;
  std::string exceptionType, exceptionText;
};

template <typename Read>
Outcome outcomeOf(Read&& read) {
  fuzz::CheckingRow row;
  Outcome outcome;
  try {
    read(row);
  } catch (const std::exception& error) {
    outcome.exceptionType = typeid(error).name();
    outcome.exceptionText = error.what();
  }
  outcome.partition = row.getPartitionKey();
  outcome.rowKey = row.getRowKey();
  outcome.eTag = row.getETag();
  outcome.deserializeCalls = row.deserializeCalls;
  outcome.seen = row.seen;
  outcome.name = row.name;
  outcome.age = row.age;
  outcome.score = row.score;
  outcome.active = row.active;
  return outcome;
}

bool sameSeen(const std::vector<fuzz::CheckingRow::Seen>& a,
              const std::vector<fuzz::CheckingRow::Seen>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].text != b[i].text) return false;
  }
  return true;
}

// Doubles compared by their bits: both readers must find the same value.
bool sameScore(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  codec::PlainRows plain;
  if (!plain.parse(text)) return 0;

  const std::optional<web::json::value> answer = fuzz::parseAnswer(data, size);
  require(answer.has_value(), "the document parses every text the plain reader takes");
  const web::json::array* rows = decode::rows(*answer);
  require(rows != nullptr, "every plain text is a successful answer with rows");
  require(rows->size() == plain.size(), "both readers find as many rows");

  for (size_t i = 0; i < plain.size(); ++i) {
    const Outcome fast = outcomeOf([&](fuzz::CheckingRow& row) { plain.readRow(i, row); });
    const Outcome reference =
        outcomeOf([&](fuzz::CheckingRow& row) { codec::readRow(row, rows->at(i)); });
    require(fast.exceptionType == reference.exceptionType &&
                fast.exceptionText == reference.exceptionText,
            "a row fails in both readers alike");
    require(fast.partition == reference.partition && fast.rowKey == reference.rowKey &&
                fast.eTag == reference.eTag,
            "both readers set the same keys");
    require(fast.deserializeCalls == reference.deserializeCalls, "deserialize runs alike");
    require(sameSeen(fast.seen, reference.seen), "the same columns in the same order");
    require(fast.name == reference.name && fast.age == reference.age &&
                sameScore(fast.score, reference.score) && fast.active == reference.active,
            "the same fields");
  }
  return 0;
}
