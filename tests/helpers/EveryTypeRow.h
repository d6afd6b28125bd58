// A mapped row with a member of every supported type, and the same class
// written by hand, column for column, as a host would write it without the
// mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vela/RowMapping.h"

namespace vela {
namespace testing {

// Kept apart from the row classes so that both can be filled from the same values and passed to
// the same describe(). The initializers matter: a default-constructed object is the tests'
// all-zero case.
struct EveryTypeFields {
  std::u16string text;
  bool flag = false;
  int64_t wide = 0;
  int32_t narrow = 0;
  int16_t shortInt = 0;
  int8_t tiny = 0;
  uint32_t unsignedNarrow = 0;
  uint64_t unsignedWide = 0;
  double real = 0.0;
  float single = 0.0f;
  // An empty optional writes no column, whereas an optional holding an empty text writes a column
  // with empty text.
  std::optional<std::u16string> maybeText;
  std::optional<int64_t> maybeWide;
  std::optional<double> maybeReal;
  std::optional<bool> maybeFlag;
};

class EveryTypeRow final : public MappedRow<EveryTypeRow>, public EveryTypeFields {
 public:
  // The order here is the order on the wire and must match serialize() of the hand-written class,
  // because a test compares the two request bodies byte for byte. The free function needs its
  // vela:: qualifier, since inside the class the plain name finds this member.
  static constexpr auto columns() {
    return vela::columns(
        column(u"text", &EveryTypeRow::text), column(u"flag", &EveryTypeRow::flag),
        column(u"wide", &EveryTypeRow::wide), column(u"narrow", &EveryTypeRow::narrow),
        column(u"short", &EveryTypeRow::shortInt), column(u"tiny", &EveryTypeRow::tiny),
        column(u"unsignedNarrow", &EveryTypeRow::unsignedNarrow),
        column(u"unsignedWide", &EveryTypeRow::unsignedWide), column(u"real", &EveryTypeRow::real),
        column(u"single", &EveryTypeRow::single), column(u"maybeText", &EveryTypeRow::maybeText),
        column(u"maybeWide", &EveryTypeRow::maybeWide),
        column(u"maybeReal", &EveryTypeRow::maybeReal),
        column(u"maybeFlag", &EveryTypeRow::maybeFlag));
  }
};

class HandWrittenEveryTypeRow final : public TableRow, public EveryTypeFields {
 public:
  // Adds the columns in the order of EveryTypeRow::columns(), under the same names and types. A
  // change to one list needs the same change in the other.
  void serialize(ITableRowSerializeContext* context) override {
    using C = ITableColumn;
    context->addColumn(C::create(u"text", String, text));
    context->addColumn(C::create(u"flag", Bool, C::ValueAsString(flag)));
    context->addColumn(C::create(u"wide", Long, C::ValueAsString(wide)));
    // The braces widen to int64_t and would not compile if the conversion could lose a value.
    context->addColumn(C::create(u"narrow", Long, C::ValueAsString(int64_t{narrow})));
    context->addColumn(C::create(u"short", Long, C::ValueAsString(int64_t{shortInt})));
    context->addColumn(C::create(u"tiny", Long, C::ValueAsString(int64_t{tiny})));
    context->addColumn(
        C::create(u"unsignedNarrow", Long, C::ValueAsString(int64_t{unsignedNarrow})));
    // The largest value the round-trip tests use is INT64_MAX, 9223372036854775807, which keeps
    // its value through the cast in both directions.
    context->addColumn(
        C::create(u"unsignedWide", Long, C::ValueAsString(static_cast<int64_t>(unsignedWide))));
    // Doubles in the shortest text that reads back exactly, as the mapping writes them.
    context->addColumn(C::create(u"real", Double, exactDoubleText(real)));
    // Widening a float to double is exact, so the text carries the digits of the double: 0.5f
    // gives 0.5, but 0.1f gives 0.10000000149011612.
    context->addColumn(C::create(u"single", Double, exactDoubleText(double{single})));
    if (maybeText) context->addColumn(C::create(u"maybeText", String, *maybeText));
    if (maybeWide) context->addColumn(C::create(u"maybeWide", Long, C::ValueAsString(*maybeWide)));
    if (maybeReal) context->addColumn(C::create(u"maybeReal", Double, exactDoubleText(*maybeReal)));
    if (maybeFlag) context->addColumn(C::create(u"maybeFlag", Bool, C::ValueAsString(*maybeFlag)));
  }

  // Columns are fetched by name, so their order in the answer does not matter. A column that is
  // absent leaves its member as it was, and an optional that was set stays set; a reused row can
  // thus keep older values.
  void deserialize(ITableRowSerializeContext* context) override {
    using C = ITableColumn;
    if (auto c = context->getColumn(u"text")) text = c->getValue();
    if (auto c = context->getColumn(u"flag")) flag = C::ValueAsBool(c->getValue());
    // The conversion looks at the text and not at the column's type. If it throws, the members
    // already read keep their new values and those further down keep their old ones.
    if (auto c = context->getColumn(u"wide")) wide = C::ValueAsLong(c->getValue());
    if (auto c = context->getColumn(u"narrow"))
      narrow = static_cast<int32_t>(C::ValueAsLong(c->getValue()));
    if (auto c = context->getColumn(u"short"))
      shortInt = static_cast<int16_t>(C::ValueAsLong(c->getValue()));
    if (auto c = context->getColumn(u"tiny"))
      tiny = static_cast<int8_t>(C::ValueAsLong(c->getValue()));
    if (auto c = context->getColumn(u"unsignedNarrow")) {
      unsignedNarrow = static_cast<uint32_t>(C::ValueAsLong(c->getValue()));
    }
    if (auto c = context->getColumn(u"unsignedWide")) {
      unsignedWide = static_cast<uint64_t>(C::ValueAsLong(c->getValue()));
    }
    if (auto c = context->getColumn(u"real")) real = C::ValueAsDouble(c->getValue());
    // The text is parsed as a double and then narrowed. For a value that began as a float this
    // returns the same float, because the written text reads back as exactly that double.
    if (auto c = context->getColumn(u"single"))
      single = static_cast<float>(C::ValueAsDouble(c->getValue()));
    // Assigning sets the optional even when the text is empty, which keeps a set but empty text
    // distinct from an absent one.
    if (auto c = context->getColumn(u"maybeText")) maybeText = c->getValue();
    if (auto c = context->getColumn(u"maybeWide")) maybeWide = C::ValueAsLong(c->getValue());
    if (auto c = context->getColumn(u"maybeReal")) maybeReal = C::ValueAsDouble(c->getValue());
    if (auto c = context->getColumn(u"maybeFlag")) maybeFlag = C::ValueAsBool(c->getValue());
  }
};

// Every member, doubles and floats by their exact bits (so -0.0 differs from
// 0.0), for comparing two rows in one readable line.
std::string describe(const EveryTypeFields& fields);

}  // namespace testing
}  // namespace vela
