// A RapidJSON document built with every number read from its exact text by
// the caller's own rule, instead of RapidJSON's conversions.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vela {
namespace codec {

namespace detail {

template <typename Number>
struct NumbersAsText {
  rapidjson::Document& document;
  Number& number;

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return number(document, std::string_view(text, length));
  }
  bool Null() { return document.Null(); }
  bool Bool(bool b) { return document.Bool(b); }
  bool Int(int i) { return document.Int(i); }
  bool Uint(unsigned u) { return document.Uint(u); }
  bool Int64(int64_t i) { return document.Int64(i); }
  bool Uint64(uint64_t u) { return document.Uint64(u); }
  bool Double(double d) { return document.Double(d); }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document.String(text, length, copy);
  }
  bool StartObject() { return document.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return document.Key(text, length, copy);
  }
  bool EndObject(rapidjson::SizeType count) { return document.EndObject(count); }
  bool StartArray() { return document.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return document.EndArray(count); }
};

}  // namespace detail

// Parses the text into document (strings copied into its allocator) with
// RapidJSON's reader and kFlags; every number goes to number(document, its
// text), which adds its value to the document and returns true, or returns
// false to fail the parse. False when the text is no JSON by those rules.
// With kParseStopWhenDoneFlag the reader stops after the value; used, when
// given, is then the length of text that the value and its leading white
// space took.
template <unsigned kFlags, typename Number>
bool parseNumbersAsText(std::string_view text, rapidjson::Document& document, Number&& number,
                        std::size_t* used = nullptr) {
  bool ok = false;
  auto generate = [&](rapidjson::Document& into) {
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(text.data(), text.size());
    detail::NumbersAsText<std::remove_reference_t<Number>> handler{into, number};
    ok = !reader.Parse<kFlags | rapidjson::kParseNumbersAsStringsFlag>(bytes, handler).IsError();
    if (used != nullptr) *used = bytes.Tell();
    return ok;
  };
  document.Populate(generate);
  return ok;
}

}  // namespace codec
}  // namespace vela
