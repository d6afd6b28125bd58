#include "domain/JsonWriter.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vela {
namespace server {

namespace {

// The escape of a byte inside a string literal, or null for a byte that
// stands as it is.
const char* escapeOf(unsigned char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return nullptr;
  }
}

bool needsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// Where the first byte that needs an escape is (text.size() if none),
// eight bytes at a time: keys, tags and most texts need none, and a
// byte-by-byte test of each showed in every answer row.
std::size_t plainRun(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // Nonzero when a byte of word is 0 (or, for below, less than 0x20).
  const auto zeroIn = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  const auto plain = [&](uint64_t word) {
    const uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
    return !(below | zeroIn(word ^ ('"' * kOnes)) | zeroIn(word ^ ('\\' * kOnes)));
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (!plain(word)) break;
  }
  if (i + 8 > text.size() && i < text.size()) {
    // The last bytes, filled up with a byte that needs no escape.
    uint64_t word = 'a' * kOnes;
    std::memcpy(&word, text.data() + i, text.size() - i);
    if (plain(word)) return text.size();
  }
  for (; i < text.size(); ++i) {
    if (needsEscape(static_cast<unsigned char>(text[i]))) return i;
  }
  return i;
}

}  // namespace

bool needsNoEscape(std::string_view text) { return plainRun(text) == text.size(); }

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of bytes that need no escape go in whole.
  std::size_t run = 0;
  for (std::size_t i = plainRun(text); i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needsEscape(byte)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (const char* escape = escapeOf(byte)) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::size_t jsonStringBytes(std::string_view text) {
  std::size_t bytes = 2 + text.size();
  for (std::size_t i = plainRun(text); i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needsEscape(byte)) continue;
    bytes += escapeOf(byte) ? 1 : 5;
  }
  return bytes;
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasElement_.empty()) {
    if (hasElement_.back()) out_.push_back(',');
    hasElement_.back() = true;
  }
}

JsonWriter& JsonWriter::open(char bracket) {
  beforeValue();
  out_.push_back(bracket);
  hasElement_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_.push_back(bracket);
  hasElement_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  beforeValue();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::real(double value) {
  beforeValue();
  out_ += formatDouble(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const Value& fieldValue) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          string(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          integer(v);
        } else if constexpr (std::is_same_v<T, double>) {
          real(v);
        } else {
          boolean(v);
        }
      },
      fieldValue);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::raw(std::initializer_list<std::string_view> pieces) {
  beforeValue();
  for (std::string_view piece : pieces) out_ += piece;
  return *this;
}

JsonWriter& JsonWriter::rawMembers(std::string_view members) {
  if (members.empty()) return *this;
  beforeValue();
  out_ += members;
  return *this;
}

}  // namespace server
}  // namespace vela
