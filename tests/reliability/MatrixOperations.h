// The operations that the fault matrix runs, one per decoder and body shape:
// a code-only answer with no body and with a row body, the boolean and the
// name-list answers, and both row reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vela/TableStore.h"

namespace vela {
namespace testing {

enum OperationId : unsigned {
  kCreateNamespace = 1u << 0,  // code only, no body, owner in the query
  kExistNamespace = 1u << 1,   // code and boolean data
  kListTables = 1u << 2,       // code present, array of names
  kAddRows = 1u << 3,          // code only, a body written by a row's serialize
  kGetRow = 1u << 4,           // first answer row through the factory
  kScanRows = 1u << 5,         // every answer row through the factory
};
using OperationSet = unsigned;
constexpr OperationSet kRowReads = kGetRow | kScanRows;
constexpr OperationSet kAllOperations =
    kCreateNamespace | kExistNamespace | kListTables | kAddRows | kRowReads;

struct MatrixOperation {
  OperationId id;
  std::string name;  // as in the failure-status line: "createNamespace"
  // Runs the operation once; true when it returned its failure value (false,
  // an empty list or an empty pointer).
  std::function<bool(const HttpClient::TableStore::RowFactory&)> returnsFailureValue;
};

std::vector<MatrixOperation> matrixOperations();

}  // namespace testing
}  // namespace vela
