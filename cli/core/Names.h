// The names the command line gives the values of an enumeration, one table
// per enumeration, so that reading a name and listing the names a check or
// a message offers come from the same rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velatable {

template <class T>
struct Named {
  const char* name;
  T value;
};

// The value of the row named name; nullopt for a name no row has.
template <class T, std::size_t N>
std::optional<T> valueNamed(const Named<T> (&rows)[N], std::string_view name) {
  for (const Named<T>& row : rows) {
    if (name == row.name) return row.value;
  }
  return std::nullopt;
}

// The name of the first row of that value; nullptr where no row has it.
template <class T, std::size_t N>
const char* nameOf(const Named<T> (&rows)[N], T value) {
  for (const Named<T>& row : rows) {
    if (row.value == value) return row.name;
  }
  return nullptr;
}

// Every row's name, in the table's order.
template <class T, std::size_t N>
std::vector<std::string> namesOf(const Named<T> (&rows)[N]) {
  std::vector<std::string> names;
  names.reserve(N);
  for (const Named<T>& row : rows) names.emplace_back(row.name);
  return names;
}

}  // namespace velatable
