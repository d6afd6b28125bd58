// A row of any shape: its keys and entity tag, plus named, typed fields in
// the order they were set. It is the tool's one row class; the wire form is
// made and read in cli/service (RowWire), not through the library's row
// model, whose Double text has six decimals.
#pragma once

#include <string>
#include <vector>

#include "TypedValue.h"

namespace velatable {

struct Field {
  std::string name;
  TypedValue value;
};

class GenericRow {
 public:
  GenericRow() = default;
  GenericRow(std::string partition, std::string rowKey, std::string etag = "")
      : partition_(std::move(partition)), rowKey_(std::move(rowKey)), etag_(std::move(etag)) {}

  const std::string& partition() const { return partition_; }
  const std::string& rowKey() const { return rowKey_; }
  const std::string& etag() const { return etag_; }
  void setPartition(std::string partition) { partition_ = std::move(partition); }
  void setRowKey(std::string rowKey) { rowKey_ = std::move(rowKey); }
  void setEtag(std::string etag) { etag_ = std::move(etag); }

  // Replaces the value of a field already present (keeping its place) or
  // appends a new one.
  void set(const std::string& name, TypedValue value);
  // nullptr when the row has no such field.
  const TypedValue* find(const std::string& name) const;
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::string partition_;
  std::string rowKey_;
  std::string etag_;
  std::vector<Field> fields_;
};

}  // namespace velatable
