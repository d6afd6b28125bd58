// How a member of a mapped row becomes column text and back: the column type
// follows from the member's C++ type, the text from the library's own
// conversions. Not for hosts to use directly; see vela/RowMapping.h.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vela/TableColumn.h"

namespace vela {

// The shortest text that reads back as the same value ("0.1", "1e-07",
// "-0"): a Double column then holds exactly the member's value.
inline std::u16string exactDoubleText(double value) {
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::u16string(buffer, end.ptr);
}

namespace detail {

// UTF-8 of a column name, for exception messages (which are narrow and reach
// the host's last error as UTF-8). An unpaired surrogate becomes U+FFFD.
inline std::string utf8ForMessage(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

[[noreturn]] inline void throwOutOfRange(std::u16string_view column) {
  throw std::out_of_range("column \"" + utf8ForMessage(column) +
                          "\" holds a value out of range for its member");
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Characters are no numbers: char, wchar_t and the charN_t types are left out
// on purpose, while signed char and unsigned char (int8_t, uint8_t) count.
template <class T>
constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
constexpr bool kIsLongMember =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !kIsCharacter<T>;

template <class T>
constexpr bool kIsDoubleMember = std::is_same_v<T, double> || std::is_same_v<T, float>;

template <class T>
constexpr bool kIsSupportedMember = std::is_same_v<T, std::u16string> || std::is_same_v<T, bool> ||
                                    kIsLongMember<T> || kIsDoubleMember<T>;

}  // namespace detail

// The extension point for a host's own member types: specialize it with the
// stored type (std::u16string, bool, int64_t, double, ...) and the two
// conversions, and a member of that type maps like one of the stored type.
//
//   template <> struct vela::ColumnMapping<Color> {
//     using Stored = int64_t;
//     static Stored store(Color color) { return static_cast<int64_t>(color); }
//     static Color load(Stored stored) { return static_cast<Color>(stored); }
//   };
template <class T>
struct ColumnMapping;

namespace detail {

template <class T, class = void>
struct HasColumnMapping : std::false_type {};
template <class T>
struct HasColumnMapping<T, std::void_t<typename ColumnMapping<T>::Stored>> : std::true_type {};

// The column type, text and reading of one supported member type.
template <class T, class = void>
struct ColumnValue {
  static_assert(kIsSupportedMember<T>,
                "a mapped member must be std::u16string, bool, an integer of 64 bits or fewer, "
                "float or double, a type with a vela::ColumnMapping, or a std::optional of one "
                "of them");

  static constexpr TableValueType type() {
    if constexpr (std::is_same_v<T, std::u16string>) {
      return String;
    } else if constexpr (std::is_same_v<T, bool>) {
      return Bool;
    } else if constexpr (kIsLongMember<T>) {
      return Long;
    } else {
      return Double;
    }
  }

  static std::u16string text(const T& value, std::u16string_view column) {
    if constexpr (std::is_same_v<T, std::u16string>) {
      return value;
    } else if constexpr (std::is_same_v<T, bool>) {
      return ITableColumn::ValueAsString(value);
    } else if constexpr (kIsLongMember<T>) {
      // Only an unsigned 64-bit value can lie beyond a Long column.
      if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
        if (value > static_cast<T>(std::numeric_limits<int64_t>::max())) throwOutOfRange(column);
      }
      return ITableColumn::ValueAsString(static_cast<int64_t>(value));
    } else {
      // A float widened exactly: its double text reads back as the same float.
      return exactDoubleText(static_cast<double>(value));
    }
  }

  // Reads any column's text with the conversion of the member's type,
  // whatever type the column carries; throws what that conversion throws,
  // and std::out_of_range for a number that the member cannot hold.
  static T read(const std::u16string& text, std::u16string_view column) {
    if constexpr (std::is_same_v<T, std::u16string>) {
      return text;
    } else if constexpr (std::is_same_v<T, bool>) {
      return ITableColumn::ValueAsBool(text);
    } else if constexpr (kIsLongMember<T>) {
      const int64_t value = ITableColumn::ValueAsLong(text);
      if constexpr (std::is_signed_v<T>) {
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
          throwOutOfRange(column);
        }
      } else {
        if (value < 0 || static_cast<uint64_t>(value) > std::numeric_limits<T>::max()) {
          throwOutOfRange(column);
        }
      }
      return static_cast<T>(value);
    } else {
      const double value = ITableColumn::ValueAsDouble(text);
      if constexpr (std::is_same_v<T, float>) {
        // Infinities and NaN pass; a finite double beyond the member's range
        // has no value of that type.
        if (value > std::numeric_limits<T>::max() || value < std::numeric_limits<T>::lowest()) {
          if (value == value && value - value == 0) throwOutOfRange(column);
        }
      }
      return static_cast<T>(value);
    }
  }
  // The same, taking over a text that is the member's value as it stands.
  static T read(std::u16string&& text, std::u16string_view column) {
    if constexpr (std::is_same_v<T, std::u16string>) {
      return std::move(text);
    } else {
      return read(static_cast<const std::u16string&>(text), column);
    }
  }
};

// A host type: the column of its stored type.
template <class T>
struct ColumnValue<T, std::enable_if_t<HasColumnMapping<T>::value>> {
  using Stored = typename ColumnMapping<T>::Stored;
  static constexpr TableValueType type() { return ColumnValue<Stored>::type(); }
  static std::u16string text(const T& value, std::u16string_view column) {
    return ColumnValue<Stored>::text(ColumnMapping<T>::store(value), column);
  }
  static T read(const std::u16string& text, std::u16string_view column) {
    return ColumnMapping<T>::load(ColumnValue<Stored>::read(text, column));
  }
};

}  // namespace detail
}  // namespace vela
