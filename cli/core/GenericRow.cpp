/*
 * Keeps fields in a vector searched by exact name; a pointer returned by find may become invalid
 * once set appends another field.
 */
#include "GenericRow.h"

namespace velatable {

void GenericRow::set(const std::string& name, TypedValue value) {
  for (Field& field : fields_) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  fields_.push_back(Field{name, std::move(value)});
}

const TypedValue* GenericRow::find(const std::string& name) const {
  for (const Field& field : fields_) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

}  // namespace velatable
