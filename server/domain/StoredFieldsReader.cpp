#include "domain/StoredFieldsReader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "domain/FilterEvaluation.h"
#include "domain/JsonWriter.h"

namespace vela {
namespace server {
namespace {

using rapidjson::SizeType;

// Takes the members of the one flat object; wanted decides which values are
// made (by name), take receives them.
template <typename Wanted, typename Take>
class FieldsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>,
                                                          FieldsHandler<Wanted, Take>> {
 public:
  FieldsHandler(Wanted& wanted, Take& take) : wanted_(wanted), take_(take) {}

  bool StartObject() { return ++depth_ == 1; }
  bool EndObject(SizeType) { return true; }
  bool Key(const char* text, SizeType length, bool) {
    // The reader's buffer for the name is reused for the value: keep a copy.
    name_.assign(text, length);
    want_ = wanted_(name_);
    return true;
  }
  bool String(const char* text, SizeType length, bool) {
    if (want_) take_(name_, Value(std::string(text, length)));
    return depth_ == 1;
  }
  bool Bool(bool flag) {
    if (want_) take_(name_, Value(flag));
    return depth_ == 1;
  }
  bool RawNumber(const char* text, SizeType length, bool) {
    if (!want_) return depth_ == 1;
    const std::string_view digits(text, length);
    if (digits.find_first_of(".eE") != std::string_view::npos) {
      const std::optional<double> number = parseDoubleText(digits);
      if (!number) return false;
      take_(name_, Value(*number));
    } else {
      const std::optional<int64_t> number = parseLongText(digits);
      if (!number) return false;
      take_(name_, Value(*number));
    }
    return depth_ == 1;
  }
  // Null, arrays and nested objects are never stored.
  bool Default() { return false; }

 private:
  Wanted& wanted_;
  Take& take_;
  int depth_ = 0;
  std::string name_;
  bool want_ = false;
};

template <typename Wanted, typename Take>
void readFields(rapidjson::Reader& reader, std::string_view fieldsJson, Wanted wanted, Take take) {
  FieldsHandler<Wanted, Take> handler(wanted, take);
  rapidjson::MemoryStream stream(fieldsJson.data(), fieldsJson.size());
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag;
  if (!reader.Parse<kFlags>(stream, handler)) {
    throw std::runtime_error("damaged stored fields: " + std::string(fieldsJson.substr(0, 200)));
  }
}

}  // namespace

std::vector<Field> readStoredFields(std::string_view fieldsJson) {
  std::vector<Field> fields;
  rapidjson::Reader reader;
  readFields(
      reader, fieldsJson, [](std::string_view) { return true; },
      [&](std::string_view name, Value&& value) {
        fields.push_back({std::string(name), std::move(value)});
      });
  return fields;
}

bool passesStored(const ScanFilter& filter, std::string_view fieldsJson) {
  return StoredFieldsFilter(filter).passes(fieldsJson);
}

StoredFieldsFilter::StoredFieldsFilter(const ScanFilter& filter)
    : filter_(filter), reader_(std::make_unique<rapidjson::Reader>()) {
  for (const FieldFilter& f : filter.filters) {
    keys_.emplace_back();
    appendJsonString(keys_.back(), f.fieldName);
  }
}

StoredFieldsFilter::~StoredFieldsFilter() = default;

bool StoredFieldsFilter::passes(std::string_view fieldsJson) {
  if (filter_.filters.empty()) return true;
  if (const std::optional<bool> verdict = quickly(fieldsJson)) return *verdict;
  return thoroughly(fieldsJson);
}

namespace {

// The end of the string literal that starts at text[at] (one past its
// closing quote), or npos; escaped says whether it holds a backslash.
std::size_t stringEnd(std::string_view text, std::size_t at, bool& escaped) {
  escaped = false;
  // Most literals hold no backslash: their end is the next quote, found a
  // vector at a time (a byte loop here was a sixth of a filtered scan's
  // processor time, most of it the mispredicted exit of each literal).
  const char* const first = text.data() + at + 1;
  const std::size_t left = text.size() - (at + 1);
  if (const void* quote = std::memchr(first, '"', left)) {
    const auto length = static_cast<std::size_t>(static_cast<const char*>(quote) - first);
    if (std::memchr(first, '\\', length) == nullptr) return at + 1 + length + 1;
  }
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"') return i + 1;
    if (text[i] == '\\') {
      escaped = true;
      ++i;
    }
  }
  return std::string_view::npos;
}

// The end of a number, true or false at text[at]: the next ',' or '}'.
std::size_t tokenEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == '}') return i;
  }
  return std::string_view::npos;
}

// A value as stored; nullopt for any other text.
std::optional<Value> storedValue(std::string_view token, bool escaped) {
  if (token.empty()) return std::nullopt;
  if (token.front() == '"') {
    if (escaped) return std::nullopt;
    return Value(std::string(token.substr(1, token.size() - 2)));
  }
  if (token == "true") return Value(true);
  if (token == "false") return Value(false);
  if (token.find_first_of(".eE") != std::string_view::npos) {
    if (const std::optional<double> number = parseDoubleText(token)) return Value(*number);
    return std::nullopt;
  }
  if (const std::optional<int64_t> number = parseLongText(token)) return Value(*number);
  return std::nullopt;
}

}  // namespace

std::optional<bool> StoredFieldsFilter::quickly(std::string_view text) const {
  const std::vector<FieldFilter>& filters = filter_.filters;
  const bool all = filter_.condition == Condition::MustPassAll;
  if (filters.size() > kMostFieldFilters) return std::nullopt;
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  bool decided[kMostFieldFilters] = {};
  std::size_t open = filters.size();
  const std::size_t last = text.size() - 1;  // the closing brace
  std::size_t at = 1;
  while (at < last && open > 0) {
    bool escaped = false;
    if (text[at] != '"') return std::nullopt;
    const std::size_t keyEnd = stringEnd(text, at, escaped);
    if (keyEnd >= last || text[keyEnd] != ':') return std::nullopt;
    const std::string_view key = text.substr(at, keyEnd - at);
    // An escaped key that is none of the named ones may still spell one of
    // them in other escapes.
    if (escaped && std::find(keys_.begin(), keys_.end(), key) == keys_.end()) return std::nullopt;
    at = keyEnd + 1;
    const std::size_t valueEnd =
        text[at] == '"' ? stringEnd(text, at, escaped) : tokenEnd(text, at);
    if (valueEnd > last) return std::nullopt;
    std::optional<Value> value;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      if (decided[i] || keys_[i] != key) continue;
      if (!value && !(value = storedValue(text.substr(at, valueEnd - at), escaped))) {
        return std::nullopt;
      }
      decided[i] = true;
      --open;
      // One verdict can settle the row.
      if (server::passes(filters[i], *value) != all) return !all;
    }
    at = valueEnd;
    if (at < last && text[at++] != ',') return std::nullopt;
  }
  // Every named field was met without settling the row, or some are absent
  // (their filters fail).
  return all && open == 0;
}

bool StoredFieldsFilter::thoroughly(std::string_view fieldsJson) {
  const ScanFilter& filter = filter_;
  const std::vector<FieldFilter>& filters = filter.filters;
  if (filters.empty()) return true;
  if (filters.size() > kMostFieldFilters)
    return server::passes(filter, readStoredFields(fieldsJson));
  // One verdict per filter; a field that is absent leaves its filter failed.
  bool verdicts[kMostFieldFilters] = {};
  readFields(
      *reader_, fieldsJson,
      [&](std::string_view name) {
        for (const FieldFilter& f : filters)
          if (f.fieldName == name) return true;
        return false;
      },
      [&](std::string_view name, Value&& value) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
          if (filters[i].fieldName == name) verdicts[i] = server::passes(filters[i], value);
        }
      });
  const bool* begin = verdicts;
  const bool* end = verdicts + filters.size();
  if (filter.condition == Condition::MustPassAll)
    return std::find(begin, end, false) == end;
  return std::find(begin, end, true) != end;
}

}  // namespace server
}  // namespace vela
