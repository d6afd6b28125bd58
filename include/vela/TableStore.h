// The service operations. Each is one synchronous request on the calling
// thread; none lets an exception reach its caller. On any failure an operation
// returns false, an empty list or an empty pointer; the calling thread's last
// error then holds a message (ErrorType 2) only when a standard exception ended
// the run, and the host's log tells the other failures apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vela/Export.h"
#include "vela/ScanFilter.h"
#include "vela/TableColumn.h"
#include "vela/TableRow.h"

namespace vela {
namespace HttpClient {
namespace TableStore {

// Makes a new, empty row of the caller's class for a read to fill.
using RowFactory = std::function<std::shared_ptr<ITableRow>()>;

// Namespaces.
VELA_API bool createNamespace(const std::u16string& namespaceName);
VELA_API bool existNamespace(const std::u16string& namespaceName);
VELA_API bool deleteNamespace(const std::u16string& namespaceName);

// Tables.
VELA_API std::vector<std::u16string> listTables(const std::u16string& namespaceName);
VELA_API bool createTable(const std::u16string& namespaceName, const std::u16string& tableName);
VELA_API bool existTable(const std::u16string& namespaceName, const std::u16string& tableName);
VELA_API bool deleteTable(const std::u16string& namespaceName, const std::u16string& tableName);

// Row writes. The rows are borrowed for the call; a missing row or one with an
// empty partition key or row key refuses the whole call before anything is
// sent. A row whose entity tag is exactly "*" is written unconditionally.
VELA_API bool addRows(const std::u16string& namespaceName, const std::u16string& tableName,
                      const std::vector<ITableRow*>& rows);
VELA_API bool addRows(const std::u16string& namespaceName, const std::u16string& tableName,
                      const std::vector<ITableRow*>& rows, int32_t schemaVersion);
VELA_API bool updateRows(const std::u16string& namespaceName, const std::u16string& tableName,
                         const std::vector<ITableRow*>& rows);
VELA_API bool deleteRows(const std::u16string& namespaceName, const std::u16string& tableName,
                         const std::u16string& partitionKey,
                         const std::vector<std::u16string>& rowKeys);

// Row reads. Rows are made by rowFactory, filled from the answer and handed
// back; a failure part-way returns nothing of what was made.
VELA_API std::shared_ptr<ITableRow> getRow(const std::u16string& namespaceName,
                                           const std::u16string& tableName,
                                           const std::u16string& partitionKey,
                                           const std::u16string& rowKey,
                                           const RowFactory& rowFactory);
// One page: the filter's page number and page size; the caller loops for more.
VELA_API std::vector<std::shared_ptr<ITableRow>> scanRows(const std::u16string& namespaceName,
                                                          const std::u16string& tableName,
                                                          IRowScanFilter* filter,
                                                          const RowFactory& rowFactory);

}  // namespace TableStore
}  // namespace HttpClient
}  // namespace vela
