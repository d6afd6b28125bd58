#include "protocol/OperationTable.h"

#include <stdexcept>

namespace vela {
namespace server {

const std::vector<OperationEntry>& serverTable() {
  using O = Operation;
  using P = OwnerPlacement;
  using A = Access;
  constexpr bool kIdem = true, kOnce = false;
  constexpr AnswerSize kSmall = AnswerSize::Small, kMetered = AnswerSize::Metered,
                       kLarge = AnswerSize::Large;
  constexpr Part kService = Part::Service;
  static const std::vector<OperationEntry> table = {
      {O::CreateNamespace, "createNamespace", "POST", "thirdtable/namespace/{namespace}", P::Query, A::Write, kOnce, kSmall, kService},
      {O::ExistNamespace, "existNamespace", "GET", "thirdtable/namespace/{namespace}/exist", P::None, A::Read, kIdem, kSmall, kService},
      {O::DeleteNamespace, "deleteNamespace", "DELETE", "thirdtable/namespace/{namespace}", P::Query, A::Write, kOnce, kSmall, kService},
      {O::ListTables, "listTables", "GET", "thirdtable/namespace/{namespace}/tables", P::Query, A::Read, kIdem, kLarge, kService},
      {O::CreateTable, "createTable", "POST", "thirdtable/table/{namespace}/{table}", P::Query, A::Write, kOnce, kSmall, kService},
      {O::ExistTable, "existTable", "GET", "thirdtable/namespace/{namespace}/table/{table}", P::None, A::Read, kIdem, kSmall, kService},
      {O::DeleteTable, "deleteTable", "DELETE", "thirdtable/table/{namespace}/{table}", P::Query, A::Write, kOnce, kSmall, kService},
      {O::AddRows, "addRows", "POST", "thirdtable/table/{namespace}/{table}/row/batch", P::Body, A::Write, kOnce, kSmall, kService},
      {O::UpdateRows, "updateRows", "PUT", "thirdtable/table/{namespace}/{table}/data/batch", P::QueryAndBody, A::Write, kOnce, kSmall, kService},
      {O::DeleteRows, "deleteRows", "DELETE", "thirdtable/table/{namespace}/{table}/row", P::Body, A::Write, kOnce, kSmall, kService},
      {O::GetRows, "getRow", "POST", "thirdtable/table/{namespace}/{table}/rowkeys", P::Body, A::Read, kIdem, kMetered, kService},
      {O::ScanRows, "scanRows", "POST", "thirdtable/table/{namespace}/{table}/data", P::Body, A::Read, kIdem, kMetered, kService},
      {O::ToolNamespaces, "listNamespaces", "GET", "thirdtable/tools/namespaces", P::Query, A::Read, kIdem, kLarge, kService},
      {O::ToolPartitions, "listPartitions", "GET", "thirdtable/tools/table/{namespace}/{table}/partitions", P::Query, A::Read, kIdem, kLarge, kService},
      {O::ToolCount, "countRows", "POST", "thirdtable/tools/table/{namespace}/{table}/count", P::Body, A::Read, kIdem, kSmall, kService},
      {O::ToolScan, "scanTable", "POST", "thirdtable/tools/table/{namespace}/{table}/scan", P::Body, A::Read, kIdem, kMetered, kService},
      {O::Health, "health", "GET", "__admin/health", P::None, A::Open, kIdem, kSmall, Part::Health},
      {O::Metrics, "metrics", "GET", "__admin/metrics", P::None, A::Admin, kIdem, kSmall, Part::Metrics},
      {O::OwnKey, "ownKey", "GET", "__auth/key", P::None, A::AnyKey, kIdem, kSmall, Part::Keys},
      {O::ListKeys, "listKeys", "GET", "__admin/keys", P::None, A::Admin, kIdem, kSmall, Part::Keys},
      {O::CreateKey, "createKey", "POST", "__admin/keys", P::None, A::Admin, kOnce, kSmall, Part::Keys},
      // "{id*}": an id with a "/" in it is no key's, and is answered so.
      {O::RevokeKey, "revokeKey", "DELETE", "__admin/keys/{id*}", P::None, A::Admin, kOnce, kSmall, Part::Keys},
      {O::ListFaults, "listFaults", "GET", "__admin/faults", P::None, A::Admin, kIdem, kLarge, Part::Faults},
      {O::AddFault, "addFault", "POST", "__admin/faults", P::None, A::Admin, kOnce, kSmall, Part::Faults},
      {O::ClearFaults, "clearFaults", "DELETE", "__admin/faults", P::None, A::Admin, kIdem, kSmall, Part::Faults},
      // One waiting rule, by the id its addition answered.
      {O::RemoveFault, "removeFault", "DELETE", "__admin/faults/{id*}", P::None, A::Admin, kOnce, kSmall, Part::Faults},
      {O::ReadStats, "readStats", "GET", "__admin/stats", P::None, A::Admin, kIdem, kSmall, Part::Faults},
      {O::ResetStats, "resetStats", "DELETE", "__admin/stats", P::None, A::Admin, kIdem, kSmall, Part::Faults},
      {O::ExplorerRedirect, "explorerRedirect", "*", "explorer", P::None, A::Open, kIdem, kSmall, Part::Explorer},
      {O::ExplorerAsset, "explorerAsset", "GET", "explorer/{asset*}", P::None, A::Open, kIdem, kSmall, Part::Explorer},
      {O::ExplorerAsset, "explorerAsset", "HEAD", "explorer/{asset*}", P::None, A::Open, kIdem, kSmall, Part::Explorer},
      {O::ListTraffic, "listTraffic", "GET", "__explorer/traffic", P::None, A::Traffic, kIdem, kLarge, Part::Explorer},
      {O::ClearTraffic, "clearTraffic", "DELETE", "__explorer/traffic", P::None, A::Admin, kIdem, kSmall, Part::Explorer},
      {O::ExplorerInfo, "explorerInfo", "GET", "__explorer/info", P::None, A::Open, kIdem, kSmall, Part::Explorer},
  };
  return table;
}

const std::vector<OperationEntry>& operationTable() {
  static const std::vector<OperationEntry> service = [] {
    std::vector<OperationEntry> rows;
    for (const OperationEntry& row : serverTable()) {
      if (row.part == Part::Service) rows.push_back(row);
    }
    return rows;
  }();
  return service;
}

const OperationEntry& entryOf(Operation operation) {
  for (const OperationEntry& op : serverTable()) {
    if (op.operation == operation) return op;
  }
  throw std::logic_error("an operation without its row in the table");
}

const OperationRoutes& serverRoutes() {
  static const OperationRoutes routes = [] {
    OperationRoutes table;
    for (const OperationEntry& row : serverTable()) table.add(row.method, row.path, &row);
    return table;
  }();
  return routes;
}

Part partOfUnknownPath(std::string_view path) {
  const std::string_view first = path.substr(0, path.find('/'));
  if (first == "__admin") return Part::Faults;
  if (first == "explorer" || first == "__explorer") return Part::Explorer;
  return Part::Service;
}

}  // namespace server
}  // namespace vela
