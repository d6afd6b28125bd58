// Every path the server serves, one row per method and pattern: the
// service's operations and tools, and the server's own paths (health,
// metrics, keys, faults and stats, the explorer). Each row says where its
// owner travels, the access it needs, whether a client may send it again
// after a lost answer and how large its answer can be. The request chain
// matches a request against this table once, at its headers, and every
// layer reads the row it found (http/Exchange.h, Route); a test holds the
// library's and the CLI's handling against the columns.
#pragma once

#include <string_view>
#include <vector>

#include "protocol/RouteTable.h"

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
  // The server's own paths
  Health,
  Metrics,
  OwnKey,
  ListKeys,
  CreateKey,
  RevokeKey,
  ListFaults,
  AddFault,
  ClearFaults,
  RemoveFault,
  ReadStats,
  ResetStats,
  ExplorerRedirect,
  ExplorerAsset,
  ListTraffic,
  ClearTraffic,
  ExplorerInfo,
};

// The part of the server that answers a row.
enum class Part { Service, Health, Metrics, Keys, Faults, Explorer };

// What a key must be to be let through (with keys on).
enum class Access {
  Open,     // public, no key asked for: the health check, the explorer's page and its info
  AnyKey,   // any key in force: the key's own description
  Read,     // an operation that changes nothing
  Write,    // an operation that changes data
  Admin,    // keys, faults, stats, metrics, clearing the traffic view
  Traffic,  // the explorer's traffic listing: an admin key sees everyone's, an owner key its owner's
};

// How large an answer the row can make, and so what room it claims in the
// answer budget before it is made: a small one a little; a metered one (rows
// measured as they are read) a first room that grows with its rows; a large
// one (a list made whole) the most any answer may take.
enum class AnswerSize { Small, Metered, Large };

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
  Access access;
  bool idempotent;  // a retry after a lost answer changes nothing more
  AnswerSize answer;
  Part part;
};

// Every operation's path starts with this; the rest of the tree is the
// reserved paths (/__admin/, /explorer/, /__explorer/).
inline constexpr std::string_view kServicePathPrefix = "/thirdtable/";

// Every row, the service's first.
const std::vector<OperationEntry>& serverTable();
// The service's rows alone (Part::Service).
const std::vector<OperationEntry>& operationTable();
const OperationEntry& entryOf(Operation operation);

// The rows as a route table: the one every request is matched against.
using OperationRoutes = RouteTable<const OperationEntry*>;
const OperationRoutes& serverRoutes();

// The first segment of each part's paths ("__admin" is shared by health,
// metrics, keys and faults): a path of no row goes to the part that owns
// its first segment, to be refused there as that part refuses.
Part partOfUnknownPath(std::string_view path);

// The query parameter that carries an owner.
inline constexpr std::string_view kOwnerParameter = "owner";

}  // namespace server
}  // namespace vela
