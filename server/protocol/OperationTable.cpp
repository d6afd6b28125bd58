/*
 * Keeps the fixed list of operations and looks one up by its enumerator. The list is built on the
 * first call of operationTable and not changed afterwards, and entryOf searches that same list, so
 * the references both functions return stay valid until the program ends.
 */
#include "protocol/OperationTable.h"

#include <stdexcept>

namespace vela {
namespace server {

const std::vector<OperationEntry>& operationTable() {
  using O = Operation;
  using P = OwnerPlacement;
  // Each row is filled by position, in the member order of OperationEntry. Two operations may
  // share a path and differ only in method, as createNamespace and deleteNamespace do. The method
  // does not tell whether a retry is harmless: getRow and scanRows are POST, because they carry a
  // body, yet are marked idempotent.
  static const std::vector<OperationEntry> table = {
      {O::CreateNamespace, "createNamespace", "POST", "thirdtable/namespace/{namespace}", P::Query, false},
      {O::ExistNamespace, "existNamespace", "GET", "thirdtable/namespace/{namespace}/exist", P::None, true},
      {O::DeleteNamespace, "deleteNamespace", "DELETE", "thirdtable/namespace/{namespace}", P::Query, false},
      {O::ListTables, "listTables", "GET", "thirdtable/namespace/{namespace}/tables", P::Query, true},
      {O::CreateTable, "createTable", "POST", "thirdtable/table/{namespace}/{table}", P::Query, false},
      {O::ExistTable, "existTable", "GET", "thirdtable/namespace/{namespace}/table/{table}", P::None, true},
      {O::DeleteTable, "deleteTable", "DELETE", "thirdtable/table/{namespace}/{table}", P::Query, false},
      {O::AddRows, "addRows", "POST", "thirdtable/table/{namespace}/{table}/row/batch", P::Body, false},
      {O::UpdateRows, "updateRows", "PUT", "thirdtable/table/{namespace}/{table}/data/batch", P::QueryAndBody, false},
      {O::DeleteRows, "deleteRows", "DELETE", "thirdtable/table/{namespace}/{table}/row", P::Body, false},
      {O::GetRows, "getRow", "POST", "thirdtable/table/{namespace}/{table}/rowkeys", P::Body, true},
      {O::ScanRows, "scanRows", "POST", "thirdtable/table/{namespace}/{table}/data", P::Body, true},
      {O::ToolNamespaces, "listNamespaces", "GET", "thirdtable/tools/namespaces", P::Query, true},
      {O::ToolPartitions, "listPartitions", "GET", "thirdtable/tools/table/{namespace}/{table}/partitions", P::Query, true},
      {O::ToolCount, "countRows", "POST", "thirdtable/tools/table/{namespace}/{table}/count", P::Body, true},
      {O::ToolScan, "scanTable", "POST", "thirdtable/tools/table/{namespace}/{table}/scan", P::Body, true},
  };
  return table;
}

const OperationEntry& entryOf(Operation operation) {
  for (const OperationEntry& op : operationTable()) {
    if (op.operation == operation) return op;
  }
  // Reached only when an enumerator has no row above, which is a mistake in the program and not in
  // a request.
  throw std::logic_error("an operation without its row in the table");
}

}  // namespace server
}  // namespace vela
