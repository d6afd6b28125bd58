#include "storage/postgres/CopyRows.h"

#include <endian.h>

namespace vela {
namespace server {
namespace pg {
namespace {

void putInt16(std::string& out, int16_t value) {
  const uint16_t big = htobe16(static_cast<uint16_t>(value));
  out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

void putInt32(std::string& out, int32_t value) {
  const uint32_t big = htobe32(static_cast<uint32_t>(value));
  out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

void putBytes(std::string& out, std::string_view value) {
  putInt32(out, static_cast<int32_t>(value.size()));
  out.append(value.data(), value.size());
}

constexpr int16_t kColumns = 6;

}  // namespace

const char kCopyRows[] =
    "COPY table_rows (table_id, partition_key, row_key, etag, schema_version, fields) FROM STDIN "
    "(FORMAT binary)";

// The signature, 32 bits of flags and the length of the header extension.
CopyRows::CopyRows(std::size_t reserveBytes) : data_("PGCOPY\n\377\r\n\0", 11) {
  data_.reserve(reserveBytes + 21);
  putInt32(data_, 0);
  putInt32(data_, 0);
}

// Each field is its length and its bytes in the type's binary form; -1 for NULL.
void CopyRows::add(int64_t tableId, std::string_view partition, std::string_view rowKey,
                   std::string_view etag, std::optional<int32_t> schemaVersion,
                   std::string_view fields) {
  putInt16(data_, kColumns);
  putInt32(data_, 8);
  const uint64_t table = htobe64(static_cast<uint64_t>(tableId));
  data_.append(reinterpret_cast<const char*>(&table), sizeof table);
  putBytes(data_, partition);
  putBytes(data_, rowKey);
  putBytes(data_, etag);
  if (schemaVersion) {
    putInt32(data_, 4);
    putInt32(data_, *schemaVersion);
  } else {
    putInt32(data_, -1);
  }
  putBytes(data_, fields);
}

std::string CopyRows::finish() {
  putInt16(data_, -1);
  return std::move(data_);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
