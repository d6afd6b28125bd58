/*
 * Moves a row's optional fields to and from table columns, and builds such rows through a factory
 * that tracks them.
 */
#include "TestRow.h"

#include <stdexcept>

namespace vela {
namespace testing {

TestRow::TestRow(std::u16string partitionKey, std::u16string rowKey, std::u16string eTag) {
  setPartitionKey(partitionKey);
  setRowKey(rowKey);
  setETag(eTag);
}

void TestRow::serialize(ITableRowSerializeContext* context) {
  // Counted before the throw, so a refused call shows up too.
  ++serializeCalls;
  if (throwInSerialize) throw std::runtime_error("serialize refused");
  if (name) context->addColumn(ITableColumn::create(u"name", String, *name));
  if (age) context->addColumn(ITableColumn::create(u"age", Long, ITableColumn::ValueAsString(*age)));
  if (score) {
    context->addColumn(ITableColumn::create(u"score", Double, ITableColumn::ValueAsString(*score)));
  }
  // Tests whether a value is set, not the value: an active of false is still sent.
  if (active) {
    context->addColumn(ITableColumn::create(u"active", Bool, ITableColumn::ValueAsString(*active)));
  }
}

void TestRow::deserialize(ITableRowSerializeContext* context) {
  ++deserializeCalls;
  if (auto column = context->getColumn(u"name")) {
    // Called only for its exception; a throw here leaves name and the later fields unchanged.
    if (readNameAsLong) ITableColumn::ValueAsLong(column->getValue());
    name = column->getValue();
  }
  if (auto column = context->getColumn(u"age")) age = ITableColumn::ValueAsLong(column->getValue());
  if (auto column = context->getColumn(u"score")) {
    score = ITableColumn::ValueAsDouble(column->getValue());
  }
  if (auto column = context->getColumn(u"active")) {
    active = ITableColumn::ValueAsBool(column->getValue());
  }
}

HttpClient::TableStore::RowFactory RowFactoryProbe::factory() {
  return [this]() -> std::shared_ptr<ITableRow> {
    auto row = std::make_shared<TestRow>();
    // Read through the probe at each call, so a change also affects factories already handed out.
    row->readNameAsLong = readNameAsLong;
    // Recorded even when an empty pointer is returned; that row is then released at once and its
    // weak pointer expires.
    made_.push_back(row);
    if (returnEmpty) return nullptr;
    return row;
  };
}

}  // namespace testing
}  // namespace vela
