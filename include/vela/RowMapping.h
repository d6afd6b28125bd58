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
// Double; std::optional of any of these writes nothing while empty. Columns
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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
