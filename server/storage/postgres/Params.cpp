/*
 * Collects statement parameters in PostgreSQL's binary format and hands them to libpq as arrays.
 * Each setter encodes its value and passes it to add, which keeps value, type and null flag at the
 * same index; the order of calls therefore decides which value is $1, $2 and so on. The array
 * setters share one encoder, array().
 */
#include "storage/postgres/Params.h"

#include <endian.h>

#include <cstring>

namespace vela {
namespace server {
namespace pg {
namespace {

// Type oids of the PostgreSQL catalog (pg_type), fixed since 7.x.
constexpr TypeOid kBool = 16, kBytea = 17, kInt8 = 20, kInt4 = 23, kText = 25;
constexpr TypeOid kBoolArray = 1000, kByteaArray = 1001, kTextArray = 1009, kInt8Array = 1016;

// The binary format is big-endian: 1 becomes the bytes 00 00 00 01.
void putInt32(std::string& out, int32_t value) {
  const uint32_t big = htobe32(static_cast<uint32_t>(value));
  out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

}  // namespace

Params& Params::add(TypeOid type, std::string value, bool isNull) {
  values_.push_back(std::move(value));
  types_.push_back(type);
  nulls_.push_back(isNull);
  return *this;
}

Params& Params::bytea(std::string_view value) { return add(kBytea, std::string(value)); }
Params& Params::text(std::string_view value) { return add(kText, std::string(value)); }

Params& Params::int64(int64_t value) {
  const uint64_t big = htobe64(static_cast<uint64_t>(value));
  return add(kInt8, std::string(reinterpret_cast<const char*>(&big), sizeof big));
}

Params& Params::int32(int32_t value) {
  std::string out;
  putInt32(out, value);
  return add(kInt4, std::move(out));
}

// The null still carries the int4 type and takes its place in the numbering.
Params& Params::nullInt32() { return add(kInt4, std::string(), true); }

Params& Params::int32(const std::optional<int32_t>& value) {
  return value ? int32(*value) : nullInt32();
}

// The binary array layout: dimensions, has-nulls flag, element type, then
// per dimension its length and lower bound, then each element as a length
// and its bytes.
Params& Params::array(TypeOid arrayType, TypeOid elementType,
                      const std::vector<std::string_view>& values) {
  // The header is five 4-byte integers, 20 bytes; "a" and "bcd" add 5 and 7, 32 in all. An empty
  // list sends the header alone, with a length of 0.
  std::size_t total = 20;
  for (std::string_view value : values) total += 4 + value.size();
  std::string out;
  out.reserve(total);
  putInt32(out, 1);
  putInt32(out, 0);
  putInt32(out, static_cast<int32_t>(elementType));
  putInt32(out, static_cast<int32_t>(values.size()));
  putInt32(out, 1);
  for (std::string_view value : values) {
    putInt32(out, static_cast<int32_t>(value.size()));
    out.append(value.data(), value.size());
  }
  return add(arrayType, std::move(out));
}

Params& Params::byteaArray(const std::vector<std::string_view>& values) {
  return array(kByteaArray, kBytea, values);
}

Params& Params::textArray(const std::vector<std::string_view>& values) {
  return array(kTextArray, kText, values);
}

Params& Params::boolArray(const std::vector<bool>& values) {
  // vector<bool> has no addressable elements, so the views point at these two static bytes
  // instead.
  static constexpr char kTrue = 1, kFalse = 0;
  std::vector<std::string_view> bytes;
  bytes.reserve(values.size());
  for (bool value : values) bytes.emplace_back(value ? &kTrue : &kFalse, 1);
  return array(kBoolArray, kBool, bytes);
}

Params& Params::int64Array(const std::vector<int64_t>& values) {
  std::vector<uint64_t> big;
  big.reserve(values.size());
  for (int64_t value : values) big.push_back(htobe64(static_cast<uint64_t>(value)));
  std::vector<std::string_view> bytes;
  bytes.reserve(values.size());
  // The loop must bind by reference: a view of a copy would dangle. big is complete by now and
  // outlives the call to array(), which copies the bytes.
  for (const uint64_t& value : big) bytes.emplace_back(reinterpret_cast<const char*>(&value), 8);
  return array(kInt8Array, kInt8, bytes);
}

std::vector<const char*> Params::valuePointers() const {
  std::vector<const char*> pointers;
  pointers.reserve(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // libpq reads a null pointer as SQL NULL, while an empty string has a non-null pointer and
    // stays an empty value. The pointers hold only while this Params is alive and unchanged.
    pointers.push_back(nulls_[i] ? nullptr : values_[i].data());
  }
  return pointers;
}

std::vector<int> Params::lengths() const {
  std::vector<int> lengths;
  lengths.reserve(values_.size());
  for (const std::string& value : values_) lengths.push_back(static_cast<int>(value.size()));
  return lengths;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
