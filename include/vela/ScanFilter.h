// Scan filters: the partition, paging and column comparisons of a scan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vela/Export.h"
#include "vela/TableColumn.h"

namespace vela {

// Travels by name: "LESS", "LESS_OR_EQUAL", "EQUAL", "GREATER_OR_EQUAL",
// "GREATER". Note 3 is greater-or-equal and 4 greater.
enum ColumnFilterCompareOp : int32_t {
  Less = 0,
  LessOrEqual = 1,
  Equal = 2,
  GreaterOrEqual = 3,
  Greater = 4,
};

// Travels by name: "MUST_PASS_ALL", "MUST_PASS_ONE".
enum FilterConditon : int32_t {
  MustPassAll = 0,
  MustPassOne = 1,
};

// One comparison: the column carries the field name, type and operand text.
class VELA_API IColumnFilter {
 public:
  // The very column the filter holds, shared, not copied.
  virtual std::shared_ptr<ITableColumn> getFilterValue() const = 0;
  virtual ColumnFilterCompareOp getFilterComparerOp() const = 0;
  virtual void setFilterValue(const std::shared_ptr<ITableColumn>& column) = 0;
  virtual void setFilterComparerOp(ColumnFilterCompareOp op) = 0;

  // Checks nothing: an empty column and any operator value are kept.
  static std::shared_ptr<IColumnFilter> create(const std::shared_ptr<ITableColumn>& column,
                                               ColumnFilterCompareOp op);

  IColumnFilter() = default;
  IColumnFilter(const IColumnFilter&) = default;
  IColumnFilter(IColumnFilter&&) = default;
  IColumnFilter& operator=(const IColumnFilter&) = default;
  IColumnFilter& operator=(IColumnFilter&&) = default;

 protected:
  ~IColumnFilter() = default;
};

// A default filter has no column and the operator Equal. Copies share the
// column; a move takes it and copies the operator.
class VELA_API ColumnFilter : public IColumnFilter {
 public:
  ColumnFilter();
  ColumnFilter(const std::shared_ptr<ITableColumn>& column, ColumnFilterCompareOp op);
  ColumnFilter(const ColumnFilter&);
  ColumnFilter(ColumnFilter&&) noexcept;
  ColumnFilter& operator=(const ColumnFilter&);
  ColumnFilter& operator=(ColumnFilter&&) noexcept;
  ~ColumnFilter();

  std::shared_ptr<ITableColumn> getFilterValue() const override;
  ColumnFilterCompareOp getFilterComparerOp() const override;
  void setFilterValue(const std::shared_ptr<ITableColumn>& column) override;
  void setFilterComparerOp(ColumnFilterCompareOp op) override;

 private:
  std::shared_ptr<ITableColumn> value_;
  ColumnFilterCompareOp op_;
};

// What one scanRows() call asks for. The caller edits the list of column
// filters through ColumnFilters(); the order of the list is the order sent.
class VELA_API IRowScanFilter {
 public:
  virtual int32_t getPageSize() const = 0;
  virtual int32_t getPageNumber() const = 0;
  virtual std::u16string getPartitionKey() const = 0;
  virtual FilterConditon getFilterCondition() const = 0;
  virtual std::vector<std::shared_ptr<IColumnFilter>>& ColumnFilters() = 0;
  virtual void setPageSize(int32_t pageSize) = 0;
  virtual void setPageNumber(int32_t pageNumber) = 0;
  virtual void setPartitionKey(const std::u16string& partitionKey) = 0;
  virtual void setFilterCondition(FilterConditon condition) = 0;

  // Page size 0, page number 0, MustPassAll, empty partition key, no filters.
  static std::shared_ptr<IRowScanFilter> create();

  IRowScanFilter() = default;
  IRowScanFilter(const IRowScanFilter&) = default;
  IRowScanFilter(IRowScanFilter&&) = default;
  IRowScanFilter& operator=(const IRowScanFilter&) = default;
  IRowScanFilter& operator=(IRowScanFilter&&) = default;

 protected:
  ~IRowScanFilter() = default;
};

// A default scan filter is what create() makes. Copies share the column filter
// objects; a move takes the key and the list and copies the integers.
class VELA_API RowScanFilter : public IRowScanFilter {
 public:
  RowScanFilter();
  RowScanFilter(const RowScanFilter&);
  RowScanFilter(RowScanFilter&&) noexcept;
  RowScanFilter& operator=(const RowScanFilter&);
  RowScanFilter& operator=(RowScanFilter&&) noexcept;
  ~RowScanFilter();

  int32_t getPageSize() const override;
  int32_t getPageNumber() const override;
  std::u16string getPartitionKey() const override;
  FilterConditon getFilterCondition() const override;
  std::vector<std::shared_ptr<IColumnFilter>>& ColumnFilters() override;
  void setPageSize(int32_t pageSize) override;
  void setPageNumber(int32_t pageNumber) override;
  void setPartitionKey(const std::u16string& partitionKey) override;
  void setFilterCondition(FilterConditon condition) override;

 private:
  int32_t pageSize_;
  int32_t pageNumber_;
  std::u16string partitionKey_;
  FilterConditon condition_;
  std::vector<std::shared_ptr<IColumnFilter>> columnFilters_;
};

}  // namespace vela
