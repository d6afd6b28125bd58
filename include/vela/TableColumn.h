// Typed columns: a name, a value type and the value, always held as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vela/Export.h"

namespace vela {

// The type of a column's text. Travels on the wire as its integer value; any
// 32-bit value is kept and sent unchanged.
enum TableValueType : int32_t {
  String = 0,
  Long = 1,
  Double = 2,
  Bool = 3,
};

// A named, typed column. There are no setters: a column does not change after it
// is made. Columns made by create() live in one allocation with their count and
// are never destroyed through this interface, hence no virtual destructor.
class VELA_API ITableColumn {
 public:
  virtual std::u16string getColumnName() const = 0;
  virtual TableValueType getValueType() const = 0;
  virtual std::u16string getValue() const = 0;

  // Accepts anything: an empty name, a type outside 0..3, a value that does not
  // match its type.
  static std::shared_ptr<ITableColumn> create(const std::u16string& name, TableValueType type,
                                              std::u16string value);

  // Exactly "true" gives true; every other text gives false.
  static bool ValueAsBool(const std::u16string& text);
  // Leading white space is skipped and the longest numeric prefix converted; the
  // rest is ignored. Throw std::invalid_argument("invalid stod argument") or
  // std::out_of_range("stod argument out of range").
  static double ValueAsDouble(const std::u16string& text);
  // As ValueAsDouble, base 10 into 64 bits, with "invalid stoll argument" and
  // "stoll argument out of range".
  static int64_t ValueAsLong(const std::u16string& text);
  // "%f" of any magnitude: fixed point, six decimals, in the current locale.
  static std::u16string ValueAsString(double value);
  static std::u16string ValueAsString(int64_t value);
  static std::u16string ValueAsString(bool value);

  ITableColumn() = default;
  ITableColumn(const ITableColumn&) = default;
  ITableColumn(ITableColumn&&) = default;
  ITableColumn& operator=(const ITableColumn&) = default;
  ITableColumn& operator=(ITableColumn&&) = default;

 protected:
  ~ITableColumn() = default;
};

class VELA_API TableColumn : public ITableColumn {
 public:
  // A default column is an empty String column.
  TableColumn();
  TableColumn(const std::u16string& name, TableValueType type, const std::u16string& value);
  // The same, taking over both texts instead of copying them.
  TableColumn(std::u16string&& name, TableValueType type, std::u16string&& value) noexcept;
  TableColumn(const TableColumn&);
  TableColumn(TableColumn&&) noexcept;
  TableColumn& operator=(const TableColumn&);
  TableColumn& operator=(TableColumn&&) noexcept;
  ~TableColumn();

  std::u16string getColumnName() const override;
  TableValueType getValueType() const override;
  std::u16string getValue() const override;

 private:
  std::u16string name_;
  std::u16string value_;
  TableValueType type_;
};

}  // namespace vela
