// New rows of table_rows in PostgreSQL's binary COPY format, for a batch
// sent with COPY ... FROM STDIN: the server then inserts them a page at a
// time (one WAL record a page instead of one a row), which an INSERT of the
// same rows does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {
namespace pg {

// The statement the buffer is for; its columns are the fields of each row.
extern const char kCopyRows[];

class CopyRows {
 public:
  // reserveBytes: about what the rows will take, so the buffer grows once.
  explicit CopyRows(std::size_t reserveBytes);

  void add(int64_t tableId, std::string_view partition, std::string_view rowKey,
           std::string_view etag, std::optional<int32_t> schemaVersion, std::string_view fields);
  // The buffer, with its trailer; the object is spent.
  std::string finish();

 private:
  std::string data_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
