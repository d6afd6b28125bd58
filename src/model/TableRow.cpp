#include "vela/TableRow.h"

#include <utility>

namespace vela {

TableRow::TableRow() : creationTime_(0), lastModifiedTime_(0) {}

TableRow::TableRow(const TableRow&) = default;

TableRow::TableRow(TableRow&& other) noexcept
    : partitionKey_(std::move(other.partitionKey_)),
      rowKey_(std::move(other.rowKey_)),
      eTag_(std::move(other.eTag_)),
      creationTime_(other.creationTime_),
      lastModifiedTime_(other.lastModifiedTime_) {
  other.partitionKey_.clear();
  other.rowKey_.clear();
  other.eTag_.clear();
}

TableRow& TableRow::operator=(const TableRow&) = default;

TableRow& TableRow::operator=(TableRow&& other) noexcept {
  if (this == &other) return *this;
  partitionKey_ = std::move(other.partitionKey_);
  rowKey_ = std::move(other.rowKey_);
  eTag_ = std::move(other.eTag_);
  creationTime_ = other.creationTime_;
  lastModifiedTime_ = other.lastModifiedTime_;
  other.partitionKey_.clear();
  other.rowKey_.clear();
  other.eTag_.clear();
  return *this;
}

TableRow::~TableRow() = default;

std::u16string TableRow::getPartitionKey() const { return partitionKey_; }

std::u16string TableRow::getRowKey() const { return rowKey_; }

std::u16string TableRow::getETag() const { return eTag_; }

int32_t TableRow::getCreationTime() const { return creationTime_; }

int32_t TableRow::getLastModifiedTime() const { return lastModifiedTime_; }

void TableRow::setPartitionKey(const std::u16string& partitionKey) { partitionKey_ = partitionKey; }

void TableRow::setRowKey(const std::u16string& rowKey) { rowKey_ = rowKey; }

void TableRow::setETag(const std::u16string& eTag) { eTag_ = eTag; }

void TableRow::setCreationTime(int32_t time) { creationTime_ = time; }

void TableRow::setLastModifiedTime(int32_t time) { lastModifiedTime_ = time; }

}  // namespace vela
