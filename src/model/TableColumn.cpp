#include "vela/TableColumn.h"

#include <langinfo.h>

#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "Text.h"
#include "model/Columns.h"

namespace vela {
namespace {

// The two texts of a boolean, made once on first use and only read afterwards.
// Never destroyed: a conversion still running on another thread while the
// process exits must not read a destroyed table.
const std::u16string& boolText(bool value) {
  static const std::u16string* const texts = new std::u16string[2]{u"false", u"true"};
  return texts[value ? 1 : 0];
}

// The C conversions read narrow text. A number is all ASCII, so the first code
// unit outside ASCII ends it just as any other character that cannot belong.
std::string asciiPrefix(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t unit : text) {
    if (unit >= 0x80) break;
    narrow.push_back(static_cast<char>(unit));
  }
  return narrow;
}

// Leaves errno as it found it unless the conversion reported a range error,
// as the standard conversions do.
class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) { errno = 0; }
  ~ErrnoGuard() {
    if (errno == 0) errno = saved_;
  }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;

  bool rangeError() const { return errno == ERANGE; }

 private:
  int saved_;
};

// Runs one C conversion with the syntax and the failures of the standard text
// conversions, but with this library's messages (the standard library words
// them differently).
template <typename Result, typename Convert>
Result convert(const std::u16string& text, Convert convertPrefix, const char* invalidMessage,
               const char* rangeMessage) {
  const std::string narrow = asciiPrefix(text);
  const char* begin = narrow.c_str();
  char* end = nullptr;
  ErrnoGuard errnoGuard;
  const Result result = convertPrefix(begin, &end);
  if (end == begin) throw std::invalid_argument(invalidMessage);
  if (errnoGuard.rangeError()) throw std::out_of_range(rangeMessage);
  return result;
}

// The standard conversions give the same bytes and values as the C ones only
// where the C ones behave as in the "C" locale: a decimal point "." (of the
// calling thread's locale) and rounding to nearest.
bool plainNumericConventions() {
  const char* point = nl_langinfo(RADIXCHAR);
  return point[0] == '.' && point[1] == '\0' && std::fegetround() == FE_TONEAREST;
}

// Digits, optionally after a minus and with one point between digits, and
// few enough that no range error can occur: the text that strtod and
// from_chars read alike.
bool isPlainDecimal(const std::string& text) {
  constexpr size_t kMaxDigits = 19;
  size_t at = text.empty() || text[0] != '-' ? 0 : 1;
  size_t digits = 0;
  bool point = false;
  bool digitBefore = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      ++digits;
      digitBefore = true;
    } else if (c == '.' && !point && digitBefore && at + 1 < text.size()) {
      point = true;
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore && digits <= kMaxDigits;
}

std::u16string widen(const std::string& narrow) {
  for (char c : narrow) {
    // A locale may write its decimal point outside ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return text::toUtf16Lenient(narrow);
  }
  return std::u16string(narrow.begin(), narrow.end());
}

// What create() makes: final, so that the shared pointer's own destruction
// of the concrete type is plainly the whole object's.
class CreatedColumn final : public TableColumn {
 public:
  using TableColumn::TableColumn;
};

}  // namespace

namespace model {

std::shared_ptr<ITableColumn> makeColumn(std::u16string&& name, TableValueType type,
                                         std::u16string&& value) {
  return std::make_shared<CreatedColumn>(std::move(name), type, std::move(value));
}

}  // namespace model

std::shared_ptr<ITableColumn> ITableColumn::create(const std::u16string& name, TableValueType type,
                                                   std::u16string value) {
  return model::makeColumn(std::u16string(name), type, std::move(value));
}

bool ITableColumn::ValueAsBool(const std::u16string& text) { return text == boolText(true); }

double ITableColumn::ValueAsDouble(const std::u16string& text) {
  // Plain decimals (what "%f" writes) skip strtod, which costs several times
  // more; the value is the same, correctly rounded either way.
  const std::string narrow = asciiPrefix(text);
  if (isPlainDecimal(narrow) && plainNumericConventions()) {
    double value = 0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return value;
  }
  return convert<double>(
      text, [](const char* begin, char** end) { return std::strtod(begin, end); },
      "invalid stod argument", "stod argument out of range");
}

int64_t ITableColumn::ValueAsLong(const std::u16string& text) {
  static_assert(sizeof(long long) == sizeof(int64_t), "strtoll must convert into 64 bits");
  return convert<int64_t>(
      text, [](const char* begin, char** end) { return std::strtoll(begin, end, 10); },
      "invalid stoll argument", "stoll argument out of range");
}

std::u16string ITableColumn::ValueAsString(double value) {
  // to_chars writes the exact expansion rounded to nearest, the bytes of "%f"
  // in a "." locale, at a fraction of printf's cost. The longest finite
  // double has 309 integral digits.
  if (std::isfinite(value) && plainNumericConventions()) {
    char digits[1 + 309 + 1 + 6];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    if (written.ec == std::errc()) return std::u16string(digits, written.ptr);
  }
  // Measured first: "%f" of a large magnitude writes every integral digit.
  const int length = std::snprintf(nullptr, 0, "%f", value);
  if (length <= 0) return std::u16string();
  std::string narrow(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&narrow[0], narrow.size(), "%f", value);
  narrow.resize(static_cast<size_t>(length));
  return widen(narrow);
}

std::u16string ITableColumn::ValueAsString(int64_t value) {
  // Through the unsigned magnitude, so that the most negative value is exact.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char16_t digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::u16string text;
  text.reserve(count + 1);
  if (value < 0) text.push_back(u'-');
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

std::u16string ITableColumn::ValueAsString(bool value) { return boolText(value); }

TableColumn::TableColumn() : type_(String) {}

TableColumn::TableColumn(const std::u16string& name, TableValueType type,
                         const std::u16string& value)
    : name_(name), value_(value), type_(type) {}

TableColumn::TableColumn(std::u16string&& name, TableValueType type,
                         std::u16string&& value) noexcept
    : name_(std::move(name)), value_(std::move(value)), type_(type) {}

TableColumn::TableColumn(const TableColumn&) = default;

TableColumn::TableColumn(TableColumn&& other) noexcept
    : name_(std::move(other.name_)), value_(std::move(other.value_)), type_(other.type_) {
  other.name_.clear();
  other.value_.clear();
}

TableColumn& TableColumn::operator=(const TableColumn&) = default;

TableColumn& TableColumn::operator=(TableColumn&& other) noexcept {
  if (this == &other) return *this;
  name_ = std::move(other.name_);
  value_ = std::move(other.value_);
  type_ = other.type_;
  other.name_.clear();
  other.value_.clear();
  return *this;
}

TableColumn::~TableColumn() = default;

std::u16string TableColumn::getColumnName() const { return name_; }

TableValueType TableColumn::getValueType() const { return type_; }

std::u16string TableColumn::getValue() const { return value_; }

}  // namespace vela
