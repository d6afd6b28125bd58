// How many terminal columns a text takes, for the table view: East Asian
// wide and fullwidth characters and emoji take two, combining marks and
// zero-width characters none, everything else one (what wcwidth() says in
// a UTF-8 locale, without depending on the user's locale).
#pragma once

#include <string>
#include <string_view>

namespace velatable {

// Columns of one code point: 0, 1 or 2.
int codePointWidth(char32_t codePoint);
// Columns of a UTF-8 text; a byte that is no UTF-8 counts as one column.
size_t displayWidth(std::string_view text);
// The text cut to at most width columns, ending in "..." when cut.
std::string cutToWidth(const std::string& text, size_t width);
// Line breaks, tabs and other control characters as visible escapes (\n,
// \t, \r, \x1b), so that one value stays on one line of the table.
std::string escapeControls(const std::string& text);

}  // namespace velatable
