// The service's operations as the wire carries them: one row per operation
// with its method, path pattern, where its owner travels and whether a
// client may send it again after a lost answer. The router, the access
// log's masking, the explorer and the admin endpoints read this table; a
// test holds the library's paths against it.
#pragma once

#include <string_view>
#include <vector>

namespace vela {
namespace server {

enum class Operation {
  CreateNamespace,
  ExistNamespace,
  DeleteNamespace,
  ListTables,
  CreateTable,
  ExistTable,
  DeleteTable,
  AddRows,
  UpdateRows,
  DeleteRows,
  GetRows,
  ScanRows,
  // Extensions for tools
  ToolNamespaces,
  ToolPartitions,
  ToolCount,
  ToolScan,
};

enum class OwnerPlacement {
  None,          // the operation names no owner
  Query,         // ?owner=…
  Body,          // the body's "owner" (a query owner, when given, must agree)
  QueryAndBody,  // both, and they must agree
};

struct OperationEntry {
  Operation operation;
  std::string_view name;  // "createNamespace"
  std::string_view method;
  // Segments after the leading "/", "{namespace}" and "{table}" for names.
  std::string_view path;
  OwnerPlacement owner;
  bool idempotent;  // a retry after a lost answer changes nothing more
};

// Every operation's path starts with this; the rest of the tree is the
// reserved paths (/__admin/, /explorer/, /__explorer/).
inline constexpr std::string_view kServicePathPrefix = "/thirdtable/";

const std::vector<OperationEntry>& operationTable();
const OperationEntry& entryOf(Operation operation);

// The query parameter that carries an owner.
inline constexpr std::string_view kOwnerParameter = "owner";

}  // namespace server
}  // namespace vela
