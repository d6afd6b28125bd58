// The row-by-row forms of the batch writes of WriteTransaction.
#include "storage/Storage.h"

namespace vela {
namespace server {

// Rows before the returned index are already written in this transaction, so the caller must
// abandon the unit. Keys repeated in a batch meet the earlier row: without force the second one
// stops it, with force it replaces the first. An empty batch succeeds.
std::optional<std::size_t> WriteTransaction::insertBatch(int64_t tableId,
                                                         const std::vector<BatchRow>& rows,
                                                         std::optional<int32_t> schemaVersion) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BatchRow& row = rows[i];
    const RowAddress address{tableId, row.partition, row.rowKey};
    if (row.force) {
      put(address, newEntityTag(), row.fieldsJson, schemaVersion);
    } else if (!insert(address, newEntityTag(), row.fieldsJson, schemaVersion)) {
      return i;
    }
  }
  return std::nullopt;
}

// The tag is read again for each row, so it includes changes made earlier in the batch. If rows 0
// and 1 name one key with the same etag and no force, row 0 gives it a new tag and row 1 is
// refused as {1, false}.
std::optional<UpdateRefusal> WriteTransaction::updateBatch(int64_t tableId,
                                                           const std::vector<BatchRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BatchRow& row = rows[i];
    const RowAddress address{tableId, row.partition, row.rowKey};
    const std::optional<std::string> stored = entityTag(address);
    // Tested before force, which skips the tag comparison but does not create a missing row.
    if (!stored) return UpdateRefusal{i, true};
    if (!row.force && *stored != row.etag) return UpdateRefusal{i, false};
    replaceFields(address, newEntityTag(), row.fieldsJson);
  }
  return std::nullopt;
}

void WriteTransaction::removeBatch(int64_t tableId, const std::string& partition,
                                   const std::vector<std::string>& rowKeys) {
  for (const std::string& rowKey : rowKeys) remove({tableId, partition, rowKey});
}

}  // namespace server
}  // namespace vela
