// Rows and the column bag through which a row moves its own fields.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vela/Export.h"
#include "vela/TableColumn.h"

namespace vela {

// The column bag handed to a row's serialize() and deserialize(). Bags made by
// create() live in one allocation with their count; never destroyed through
// this interface, hence no virtual destructor.
class VELA_API ITableRowSerializeContext {
 public:
  // The column must be present: an empty pointer throws std::invalid_argument
  // and nothing is stored.
  virtual void addColumn(const std::shared_ptr<ITableColumn>& column) = 0;
  // The column last added under exactly this name (no case folding, no
  // trimming), or an empty pointer.
  virtual std::shared_ptr<ITableColumn> getColumn(std::u16string name) = 0;

  static std::shared_ptr<ITableRowSerializeContext> create();

  ITableRowSerializeContext() = default;
  ITableRowSerializeContext(const ITableRowSerializeContext&) = default;
  ITableRowSerializeContext(ITableRowSerializeContext&&) = default;
  ITableRowSerializeContext& operator=(const ITableRowSerializeContext&) = default;
  ITableRowSerializeContext& operator=(ITableRowSerializeContext&&) = default;

 protected:
  ~ITableRowSerializeContext() = default;
};

// Copies share the column objects; a move leaves the source empty.
class VELA_API TableRowSerializeContext : public ITableRowSerializeContext {
 public:
  TableRowSerializeContext();
  TableRowSerializeContext(const TableRowSerializeContext&);
  TableRowSerializeContext(TableRowSerializeContext&&) noexcept;
  TableRowSerializeContext& operator=(const TableRowSerializeContext&);
  TableRowSerializeContext& operator=(TableRowSerializeContext&&) noexcept;
  ~TableRowSerializeContext();

  void addColumn(const std::shared_ptr<ITableColumn>& column) override;
  std::shared_ptr<ITableColumn> getColumn(std::u16string name) override;

  // Every column added, in order of addition, duplicates of a name included.
  const std::vector<std::shared_ptr<ITableColumn>>& getColumns() const;

 private:
  std::map<std::u16string, std::shared_ptr<ITableColumn>> byName_;
  std::vector<std::shared_ptr<ITableColumn>> columns_;
};

// A row of a table. Rows belong to the caller: writes borrow them for the call,
// reads get them from the caller's factory.
class VELA_API ITableRow {
 public:
  virtual std::u16string getPartitionKey() const = 0;
  virtual std::u16string getRowKey() const = 0;
  virtual std::u16string getETag() const = 0;
  virtual int32_t getCreationTime() const = 0;
  virtual int32_t getLastModifiedTime() const = 0;
  virtual void setPartitionKey(const std::u16string& partitionKey) = 0;
  virtual void setRowKey(const std::u16string& rowKey) = 0;
  virtual void setETag(const std::u16string& eTag) = 0;
  // Adds one column per field of the row to the bag. The bag lives only for
  // the call; do not keep the pointer.
  virtual void serialize(ITableRowSerializeContext* context) = 0;
  // Reads the row's fields back from the bag; a field the answer did not carry
  // gives an empty pointer from getColumn().
  virtual void deserialize(ITableRowSerializeContext* context) = 0;

  ITableRow() = default;
  ITableRow(const ITableRow&) = default;
  ITableRow(ITableRow&&) = default;
  ITableRow& operator=(const ITableRow&) = default;
  ITableRow& operator=(ITableRow&&) = default;

 protected:
  ~ITableRow() = default;
};

// The key fields of a row; a caller's row class derives from it and implements
// serialize() and deserialize(). The two times are the caller's alone: the
// library never sends, fills or reads them. A default row has both times 0.
class VELA_API TableRow : public ITableRow {
 public:
  TableRow();
  TableRow(const TableRow&);
  TableRow(TableRow&&) noexcept;
  TableRow& operator=(const TableRow&);
  TableRow& operator=(TableRow&&) noexcept;
  ~TableRow();

  std::u16string getPartitionKey() const override;
  std::u16string getRowKey() const override;
  std::u16string getETag() const override;
  int32_t getCreationTime() const override;
  int32_t getLastModifiedTime() const override;
  void setPartitionKey(const std::u16string& partitionKey) override;
  void setRowKey(const std::u16string& rowKey) override;
  void setETag(const std::u16string& eTag) override;

  void setCreationTime(int32_t time);
  void setLastModifiedTime(int32_t time);

 private:
  std::u16string partitionKey_;
  std::u16string rowKey_;
  std::u16string eTag_;
  int32_t creationTime_;
  int32_t lastModifiedTime_;
};

}  // namespace vela
