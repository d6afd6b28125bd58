#include "storage/rados/Layout.h"

#include <cstring>
#include <stdexcept>

#include "protocol/Digest.h"

namespace vela {
namespace server {
namespace rados {
namespace {

bool plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void appendU32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t takeU32(std::string_view& bytes) {
  if (bytes.size() < 4) throw std::runtime_error("a stored row is cut short");
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  bytes.remove_prefix(4);
  return value;
}

// Row form 1: 1, etag length (u32), etag, 0 or 1 (schema version set),
// schema version (u32, when set), then the fields' JSON to the end.
constexpr char kRowForm = 1;

}  // namespace

std::string escaped(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    if (out.size() > kLongestEscaped) return "~" + sha256Hex(bytes);
  }
  return out;
}

std::string rootObject() { return "vela.root"; }
std::string namespacesObject() { return "vela.namespaces"; }
std::string tablesObject(std::string_view namespaceName) {
  return "vela.tables." + escaped(namespaceName);
}
bool isCatalogObject(std::string_view object) {
  static const std::string tables = tablesObject("");
  return object == namespacesObject() || object.substr(0, tables.size()) == tables;
}
std::string tableObject(int64_t tableId) { return "vela.table." + std::to_string(tableId); }
std::string indexShardObject(int64_t tableId, std::size_t shard) {
  return tableObject(tableId) + ".index." + std::to_string(shard);
}
std::string partitionObject(int64_t tableId, std::string_view partition) {
  return tableObject(tableId) + ".part." + escaped(partition);
}
std::string intentObject(uint64_t instance, uint64_t sequence) {
  return "vela.intent." + std::to_string(instance) + "." + std::to_string(sequence);
}
std::string intentListObject(std::size_t shard) { return "vela.intents." + std::to_string(shard); }
std::string droppedObject() { return "vela.dropped"; }
std::string answersObject(std::size_t shard) { return "vela.answers." + std::to_string(shard); }
std::string keysObject() { return "vela.keys"; }

std::size_t indexShardOf(std::string_view partition, std::size_t shards) {
  // FNV-1a, 64 bits: written down here, never a library's hash that may change.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : partition) hash = (hash ^ c) * 1099511628211ull;
  return static_cast<std::size_t>(hash % shards);
}

std::string encodeRow(const StoredRow& row) {
  std::string out;
  out.reserve(10 + row.etag.size() + row.fieldsJson.size());
  out += kRowForm;
  appendU32(out, static_cast<uint32_t>(row.etag.size()));
  out += row.etag;
  out += row.schemaVersion ? '\1' : '\0';
  if (row.schemaVersion) appendU32(out, static_cast<uint32_t>(*row.schemaVersion));
  out += row.fieldsJson;
  return out;
}

StoredRow decodeRow(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != kRowForm) throw std::runtime_error("a stored row of an unknown form");
  bytes.remove_prefix(1);
  StoredRow row;
  const uint32_t etagSize = takeU32(bytes);
  if (bytes.size() < etagSize + 1) throw std::runtime_error("a stored row is cut short");
  row.etag = std::string(bytes.substr(0, etagSize));
  bytes.remove_prefix(etagSize);
  const char hasVersion = bytes[0];
  bytes.remove_prefix(1);
  if (hasVersion == '\1') {
    row.schemaVersion = static_cast<int32_t>(takeU32(bytes));
  } else if (hasVersion != '\0') {
    throw std::runtime_error("a stored row of an unknown form");
  }
  row.fieldsJson = std::string(bytes);
  return row;
}

std::string encodeTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    appendU32(out, static_cast<uint32_t>(text.size()));
    out += text;
  }
  return out;
}

std::vector<std::string> decodeTexts(std::string_view bytes) {
  std::vector<std::string> texts;
  while (!bytes.empty()) {
    const uint32_t size = takeU32(bytes);
    if (bytes.size() < size) throw std::runtime_error("a stored value is cut short");
    texts.emplace_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return texts;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
