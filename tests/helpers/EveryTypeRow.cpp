/*
 * Turns the fields of an every-type row into one line of name=value pairs, so that tests can
 * compare two rows as strings. Small functions each show one type, and a template applies them to
 * optionals, giving (none) for an empty one.
 */
#include "EveryTypeRow.h"

#include <cstdio>

#include "ServiceFixture.h"

namespace vela {
namespace testing {
namespace {

std::string exact(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", value);
  return buffer;
}

template <class T>
std::string optional(const std::optional<T>& value, std::string (*show)(const T&)) {
  return value ? show(*value) : "(none)";
}

std::string showText(const std::u16string& text) { return "\"" + toUtf8(text) + "\""; }
std::string showWide(const int64_t& value) { return std::to_string(value); }
std::string showReal(const double& value) { return exact(value); }
std::string showFlag(const bool& value) { return value ? "true" : "false"; }

}  // namespace

// RowMappingTest cuts single members out of this line by column name up to the next blank, so the
// labels must match the column names: shortInt is shown as short.
std::string describe(const EveryTypeFields& f) {
  return "text=" + showText(f.text) + " flag=" + showFlag(f.flag) +
         " wide=" + std::to_string(f.wide) + " narrow=" + std::to_string(f.narrow) +
         " short=" + std::to_string(f.shortInt) + " tiny=" + std::to_string(f.tiny) +
         " unsignedNarrow=" + std::to_string(f.unsignedNarrow) +
         " unsignedWide=" + std::to_string(f.unsignedWide) + " real=" + exact(f.real) +
         " single=" + exact(f.single) + " maybeText=" + optional(f.maybeText, showText) +
         " maybeWide=" + optional(f.maybeWide, showWide) +
         " maybeReal=" + optional(f.maybeReal, showReal) +
         " maybeFlag=" + optional(f.maybeFlag, showFlag);
}

}  // namespace testing
}  // namespace vela
