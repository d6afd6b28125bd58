#include "protocol/JsonWriter.h"

#include <type_traits>

namespace vela {
namespace server {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::size_t jsonStringBytes(std::string_view text) {
  std::size_t bytes = 2;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') {
      bytes += 2;
    } else {
      bytes += byte < 0x20 ? 6 : 1;
    }
  }
  return bytes;
}

// For {"a":1,"b":2}: key a finds the flag false and sets it, 1 only clears afterKey_, key b finds
// the flag true and writes the comma. A top-level value has no flag and gets no comma.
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

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  hasElement_.push_back(false);
  return *this;
}

// The enclosing container needs no update, as beginObject already counted this object there.
// Without an open container pop_back would be undefined.
JsonWriter& JsonWriter::endObject() {
  out_.push_back('}');
  hasElement_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  hasElement_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_.push_back(']');
  hasElement_.pop_back();
  return *this;
}

// The comma belongs before the key, so the key takes it and afterKey_ keeps the value from adding
// another.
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
  out_ += std::to_string(value);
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
        // Dispatch is by exact type, and the last branch takes whatever is left: a new alternative
        // of Value needs a branch of its own.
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

// json must be one complete value; it is neither checked nor escaped.
JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::rawMembers(std::string_view members) {
  // Returns before beforeValue(), which would otherwise leave a comma with nothing after it.
  // Non-empty text is members without braces, such as "a":1,"b":2, and is written where a key
  // would stand.
  if (members.empty()) return *this;
  beforeValue();
  out_ += members;
  return *this;
}

}  // namespace server
}  // namespace vela
