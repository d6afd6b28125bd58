// Request bodies read with RapidJSON, and typed access to their members.
// Every failure is a ServiceError ("bad request") whose message names the
// member by its path in the body, such as rows[2].fields[0].type.
//
// The reader works on the body's own bytes (no copy), bounds nesting at 128
// levels, refuses a member name twice in one object at any depth, and keeps
// integers exact: a number is an integer only if it is one within 64 bits.
// Strings are passed through as sent (lone escaped low surrogates and stray
// bytes included): the checks of each value say "is not valid UTF-8" with
// the value's own path.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {
namespace bodyjson {

using Value = rapidjson::Value;
using Array = rapidjson::Value::ConstArray;

// The parsed body, its values owned by the document.
class Document {
 public:
  const Value& root() const { return document_; }
  rapidjson::Document& document() { return document_; }

 private:
  rapidjson::Document document_;
};

// Where a value sits in the body ("rows[2].fields[0]"), written out only
// when a refusal names it: a batch holds thousands of values, and most
// pass. A path made by element() or member() refers to the one it was made
// from, which must outlive it.
class Path {
 public:
  Path() = default;  // the body itself
  // A path written out already; "" is the body.
  Path(const std::string& text) : written_(&text) {}
  Path(const char* text) : literal_(text) {}

  Path element(const char* arrayName, std::size_t index) const {
    return Path(this, arrayName, index, true);
  }
  Path member(const char* name) const { return Path(this, name, 0, false); }
  std::string text() const;

 private:
  Path(const Path* parent, const char* name, std::size_t index, bool element)
      : parent_(parent), name_(name), index_(index), element_(element) {}

  const std::string* written_ = nullptr;
  const char* literal_ = nullptr;
  const Path* parent_ = nullptr;
  const char* name_ = nullptr;
  std::size_t index_ = 0;
  bool element_ = false;
};

// The body as a JSON object; malformed JSON, nesting beyond the bound, any
// other top-level value and a member name twice in one object are refused.
void parseObject(std::string_view text, Document& into);

// The member name of object, which must be present and of the named type.
// path is where object sits in the body ("" for the body itself).
const Value& objectMember(const Value& object, const Path& path, const char* name);
Array arrayMember(const Value& object, const Path& path, const char* name);
// The text stays in the document.
std::string_view stringMember(const Value& object, const Path& path, const char* name);
int64_t integerMember(const Value& object, const Path& path, const char* name);
// nullopt when the member is absent; present, it must be an integer.
std::optional<int64_t> optionalIntegerMember(const Value& object, const Path& path,
                                             const char* name);

// "rows[2]" and "rows[2].fields": the paths of elements and members, written out.
std::string elementPath(const Path& path, const char* arrayName, std::size_t index);
std::string memberPath(const Path& path, const char* name);

inline std::string_view text(const Value& string) {
  return std::string_view(string.GetString(), string.GetStringLength());
}

}  // namespace bodyjson
}  // namespace server
}  // namespace vela
