/*
 * Pairs each small library call with its raw counterpart, both as functions that return true on
 * success. A caller picks an operation by index, and the name list and the operation list must
 * keep the same order for the index to mean the same in both.
 */
#include "SmallOperations.h"

#include <memory>

#include "BenchRow.h"
#include "Workload.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {

namespace store = vela::HttpClient::TableStore;

std::string smallOperationName(size_t index) {
  const char* const names[kSmallOperationCount] = {"createNamespace", "existTable", "getRow"};
  return names[index];
}

std::vector<SmallOperation> smallOperations(const RawClient& raw) {
  // The names live as long as the operations, as a caller's would.
  auto names = std::make_shared<const std::vector<std::u16string>>(
      std::vector<std::u16string>{kNamespace, kTable, kPartition, kWantedRowKey});
  // These are references into the shared vector. Each lambda also copies the names pointer, which
  // keeps the vector alive for as long as any operation exists; without it they would dangle once
  // this function returns.
  const std::u16string& ns = (*names)[0];
  const std::u16string& table = (*names)[1];
  const std::u16string& partition = (*names)[2];
  const std::u16string& rowKey = (*names)[3];
  auto factory =
      std::make_shared<const store::RowFactory>([] { return std::make_shared<BenchRow>(); });

  std::vector<SmallOperation> operations;
  operations.push_back({"createNamespace", [names, &ns] { return store::createNamespace(ns); },
                        [names, &ns, &raw] { return raw.createNamespace(ns); }});
  operations.push_back({"existTable", [names, &ns, &table] { return store::existTable(ns, table); },
                        [names, &ns, &table, &raw] { return raw.existTable(ns, table); }});
  operations.push_back({"getRow",
                        [names, factory, &ns, &table, &partition, &rowKey] {
                          // The row itself is dropped: finding one is what counts as success.
                          return store::getRow(ns, table, partition, rowKey, *factory) != nullptr;
                        },
                        [names, &ns, &table, &partition, &rowKey, &raw] {
                          return raw.getRow(ns, table, partition, rowKey) != nullptr;
                        }});
  return operations;
}

}  // namespace bench
}  // namespace vela
