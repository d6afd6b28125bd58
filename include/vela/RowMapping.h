// Typed row mapping: a row class lists its fields once, as (column name,
// member) pairs, and gets serialize() and deserialize() from that one list.
//
//   class PersonRow final : public vela::MappedRow<PersonRow> {
//    public:
//     std::u16string name;
//     int64_t age = 0;
//     std::optional<double> height;
//
//     static constexpr auto columns() {
//       return vela::columns(vela::column(u"name", &PersonRow::name),
//                            vela::column(u"age", &PersonRow::age),
//                            vela::column(u"height", &PersonRow::height));
//     }
//   };
//
// The column type follows from the member's type: std::u16string is String,
// bool is Bool, an integer of 64 bits or fewer is Long, double and float are
// Double (written in the shortest text that reads back as the same value);
// a type of the host's own maps through its vela::ColumnMapping (an enum as a
// Long, a time point as a Long of milliseconds, a UTF-8 std::string as a
// String); std::optional of any of these writes nothing while empty.
//
// The same field list serves vela::Client: toRecord(row) makes the record
// that addRows and updateRows send, readRecord(record, row) fills a row from
// one that a read answered. Columns
// are written in the order listed. On read, a column the answer lacks leaves
// its member as it was; a column is read with the conversion of its member's
// type whatever type it carries (ITableColumn::ValueAsLong for an integer
// member, and so on), so a Double column "2.500000" gives an integer member 2
// and a String column "abc" makes the read fail with "invalid stoll argument".
// A number that does not fit its member (3000000000 for an int32_t, -1 for an
// unsigned member, 2^63 for a uint64_t on write) throws std::out_of_range,
// naming the column. A name listed twice does not compile when columns() is
// constexpr; otherwise serialize() and deserialize() throw std::logic_error
// naming it, every time.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "vela/Record.h"
#include "vela/Result.h"
#include "vela/TableRow.h"
#include "vela/detail/ColumnValue.h"

namespace vela {

// One mapped field: the name of its column and the member that holds it.
template <class Owner, class Member>
struct MappedColumn {
  std::u16string_view name;
  Member Owner::*member;
};

// The name must outlive every use of the list; a string literal does.
template <class Owner, class Member>
constexpr MappedColumn<Owner, Member> column(std::u16string_view name, Member Owner::*member) {
  return MappedColumn<Owner, Member>{name, member};
}

template <class... Columns>
constexpr std::tuple<Columns...> columns(Columns... list) {
  return std::tuple<Columns...>(list...);
}

namespace detail {

// The index of the first column whose name an earlier column already has, or
// the number of columns when every name is distinct.
template <class List, std::size_t... I>
constexpr std::size_t firstRepeatedName(const List& list, std::index_sequence<I...>) {
  const std::u16string_view names[] = {std::u16string_view{}, std::get<I>(list).name...};
  for (std::size_t i = 2; i <= sizeof...(I); ++i) {
    for (std::size_t j = 1; j < i; ++j) {
      if (names[i] == names[j]) return i - 1;
    }
  }
  return sizeof...(I);
}

template <class List>
constexpr std::size_t firstRepeatedName(const List& list) {
  return firstRepeatedName(list, std::make_index_sequence<std::tuple_size_v<List>>{});
}

template <class List, std::size_t... I>
std::u16string_view nameAt(const List& list, std::size_t index, std::index_sequence<I...>) {
  const std::u16string_view names[] = {std::u16string_view{}, std::get<I>(list).name...};
  return names[index + 1];
}

// Whether Row::columns() can be evaluated at compile time.
template <class Row, class = void>
struct HasConstantColumns : std::false_type {};
template <class Row>
struct HasConstantColumns<Row, std::enable_if_t<(Row::columns(), true)>> : std::true_type {};

template <class Row, class = void>
struct HasColumnList : std::false_type {};
template <class Row>
struct HasColumnList<Row, std::void_t<decltype(std::tuple_size<decltype(Row::columns())>::value)>>
    : std::true_type {};

// Refuses, readably, a row class without its list; true when it has one.
template <class Row>
constexpr bool declaresColumns() {
  static_assert(HasColumnList<Row>::value,
                "vela::MappedRow: the row class declares static constexpr auto columns() "
                "returning vela::columns(vela::column(u\"name\", &Row::member), ...)");
  return HasColumnList<Row>::value;
}

template <class Row>
void checkColumnNames() {
  using List = decltype(Row::columns());
  constexpr std::size_t kCount = std::tuple_size_v<List>;
  if constexpr (HasConstantColumns<Row>::value) {
    static_assert(firstRepeatedName(Row::columns()) == kCount,
                  "vela::MappedRow: a column name is listed twice in this row class's columns()");
  } else {
    // Checked once per class; the answer holds for every later call.
    static const std::string problem = [] {
      const List list = Row::columns();
      const std::size_t repeated = firstRepeatedName(list);
      if (repeated == kCount) return std::string();
      return "row mapping: the column name \"" +
             utf8ForMessage(nameAt(list, repeated, std::make_index_sequence<kCount>{})) +
             "\" is listed twice";
    }();
    if (!problem.empty()) throw std::logic_error(problem);
  }
}

template <class Row, class Owner, class Member>
void writeColumn(const Row& row, const MappedColumn<Owner, Member>& mapped,
                 ITableRowSerializeContext* context) {
  const Member& value = row.*mapped.member;
  const std::u16string name(mapped.name);
  if constexpr (IsOptional<Member>::value) {
    using Value = typename Member::value_type;
    if (!value) return;
    context->addColumn(ITableColumn::create(name, ColumnValue<Value>::type(),
                                            ColumnValue<Value>::text(*value, name)));
  } else {
    context->addColumn(ITableColumn::create(name, ColumnValue<Member>::type(),
                                            ColumnValue<Member>::text(value, name)));
  }
}

template <class Row, class Owner, class Member>
void readColumn(Row& row, const MappedColumn<Owner, Member>& mapped,
                ITableRowSerializeContext* context) {
  const std::shared_ptr<ITableColumn> column = context->getColumn(std::u16string(mapped.name));
  if (!column) return;
  if constexpr (IsOptional<Member>::value) {
    using Value = typename Member::value_type;
    row.*mapped.member = ColumnValue<Value>::read(column->getValue(), mapped.name);
  } else {
    row.*mapped.member = ColumnValue<Member>::read(column->getValue(), mapped.name);
  }
}

}  // namespace detail

// The bodies of a mapped row's serialize() and deserialize(), for a row class
// that cannot derive from MappedRow: it declares the same static columns()
// and calls these from its own overrides.
template <class Row>
void serializeMapped(const Row& row, ITableRowSerializeContext* context) {
  if constexpr (detail::declaresColumns<Row>()) {
    detail::checkColumnNames<Row>();
    std::apply([&](const auto&... mapped) { (detail::writeColumn(row, mapped, context), ...); },
               Row::columns());
  }
}

// A member is assigned only once its column has been read, so a read that
// fails part-way leaves the members after the failing one as they were.
template <class Row>
void deserializeMapped(Row& row, ITableRowSerializeContext* context) {
  if constexpr (detail::declaresColumns<Row>()) {
    detail::checkColumnNames<Row>();
    std::apply([&](const auto&... mapped) { (detail::readColumn(row, mapped, context), ...); },
               Row::columns());
  }
}

namespace detail {

inline std::u16string utf16Of(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    char32_t code = byte(i);
    size_t length = code < 0x80 ? 1 : code < 0xE0 ? 2 : code < 0xF0 ? 3 : 4;
    if (i + length > text.size()) length = 1, code = 0xFFFD;
    if (length > 1) {
      code &= 0x7F >> length;
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

// UTF-8 of a text that travels: an unpaired surrogate has no UTF-8, and
// writing it as U+FFFD would make two different keys one. what names the
// text in the message ("the row key", "column \"name\"").
inline std::string exactUtf8(std::u16string_view text, const std::string& what) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    throw std::invalid_argument(what + " is not valid UTF-16: an unpaired surrogate at unit " +
                                std::to_string(i));
  }
  return utf8ForMessage(text);
}

inline std::string columnWhat(std::u16string_view column) {
  return "column \"" + utf8ForMessage(column) + "\"";
}

// A member's value as a client's field value; nullopt for an empty optional.
template <class Member>
std::optional<Value> fieldValueOf(const Member& member, std::u16string_view column) {
  if constexpr (IsOptional<Member>::value) {
    if (!member) return std::nullopt;
    return fieldValueOf(*member, column);
  } else if constexpr (HasColumnMapping<Member>::value) {
    return fieldValueOf(ColumnMapping<Member>::store(member), column);
  } else if constexpr (std::is_same_v<Member, std::u16string>) {
    return Value(exactUtf8(member, columnWhat(column)));
  } else if constexpr (std::is_same_v<Member, bool>) {
    return Value(member);
  } else if constexpr (kIsLongMember<Member>) {
    if constexpr (std::is_unsigned_v<Member> && sizeof(Member) >= sizeof(int64_t)) {
      if (member > static_cast<Member>(std::numeric_limits<int64_t>::max()))
        throwOutOfRange(column);
    }
    return Value(static_cast<int64_t>(member));
  } else {
    static_assert(kIsDoubleMember<Member>, "no field value for this member type");
    return Value(static_cast<double>(member));
  }
}

// A client's field value as a member of type Member; throws
// std::invalid_argument for a value of another type and std::out_of_range
// for a number the member cannot hold.
template <class Member>
Member memberOf(const Value& value, std::u16string_view column) {
  if constexpr (IsOptional<Member>::value) {
    return memberOf<typename Member::value_type>(value, column);
  } else if constexpr (HasColumnMapping<Member>::value) {
    return ColumnMapping<Member>::load(
        memberOf<typename ColumnMapping<Member>::Stored>(value, column));
  } else {
    const auto wrongType = [&] {
      throw std::invalid_argument("column \"" + utf8ForMessage(column) +
                                  "\" holds a value of another type than its member");
    };
    if constexpr (std::is_same_v<Member, std::u16string>) {
      if (!std::holds_alternative<std::string>(value)) wrongType();
      return utf16Of(std::get<std::string>(value));
    } else if constexpr (std::is_same_v<Member, bool>) {
      if (!std::holds_alternative<bool>(value)) wrongType();
      return std::get<bool>(value);
    } else if constexpr (kIsLongMember<Member>) {
      if (!std::holds_alternative<int64_t>(value)) wrongType();
      // The same range checks as a column's text.
      return ColumnValue<Member>::read(ITableColumn::ValueAsString(std::get<int64_t>(value)),
                                       column);
    } else {
      if (const int64_t* whole = std::get_if<int64_t>(&value)) return static_cast<Member>(*whole);
      if (!std::holds_alternative<double>(value)) wrongType();
      return static_cast<Member>(std::get<double>(value));
    }
  }
}

inline Error mappingError(const std::exception& error) {
  Error failure;
  failure.kind = ErrorKind::InvalidArgument;
  failure.attempts = 0;
  failure.message = error.what();
  return failure;
}

}  // namespace detail

// The row's keys, entity tag and mapped fields as the record a client sends.
// A key, entity tag, column name or text that is not valid UTF-16 (an
// unpaired surrogate) is InvalidArgument naming it, never a replaced text
// that could make two keys one.
template <class Row>
Result<Record> toRecord(const Row& row) {
  try {
    detail::checkColumnNames<Row>();
    Record record{detail::exactUtf8(row.getPartitionKey(), "the partition key"),
                  detail::exactUtf8(row.getRowKey(), "the row key"),
                  detail::exactUtf8(row.getETag(), "the entity tag"),
                  {}};
    std::apply(
        [&](const auto&... mapped) {
          (
              [&] {
                if (auto value = detail::fieldValueOf(row.*mapped.member, mapped.name))
                  record.fields.push_back(
                      Field{detail::exactUtf8(mapped.name, detail::columnWhat(mapped.name) + "'s name"),
                            *value});
              }(),
              ...);
        },
        Row::columns());
    return record;
  } catch (const std::exception& error) {
    return detail::mappingError(error);
  }
}

// Fills row from a record a client read: keys, entity tag and every mapped
// column the record has (one it lacks leaves its member as it was).
template <class Row>
Status readRecord(const Record& record, Row& row) {
  try {
    detail::checkColumnNames<Row>();
    row.setPartitionKey(detail::utf16Of(record.partition));
    row.setRowKey(detail::utf16Of(record.rowKey));
    row.setETag(detail::utf16Of(record.etag));
    std::apply(
        [&](const auto&... mapped) {
          (
              [&] {
                using Member = std::decay_t<decltype(row.*mapped.member)>;
                const Value* value = record.find(detail::utf8ForMessage(mapped.name));
                if (value != nullptr)
                  row.*mapped.member = detail::memberOf<Member>(*value, mapped.name);
              }(),
              ...);
        },
        Row::columns());
    return Done{};
  } catch (const std::exception& error) {
    return detail::mappingError(error);
  }
}

// The base of a mapped row class Row, which declares
// `static constexpr auto columns()` returning vela::columns(...). Base is
// TableRow or a class of the host's derived from it.
template <class Row, class Base = TableRow>
class MappedRow : public Base {
 public:
  using Base::Base;

  void serialize(ITableRowSerializeContext* context) override {
    serializeMapped(static_cast<const Row&>(*this), context);
  }
  void deserialize(ITableRowSerializeContext* context) override {
    deserializeMapped(static_cast<Row&>(*this), context);
  }
};

}  // namespace vela
