// The parameters of one statement, all sent in PostgreSQL's binary format:
// values reach the server as data beside the SQL text, never inside it, and
// bytes go through untouched (names may hold any byte, NUL included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {
namespace server {
namespace pg {

using TypeOid = unsigned int;

class Params {
 public:
  Params& bytea(std::string_view value);
  Params& text(std::string_view value);
  Params& int64(int64_t value);
  Params& int32(int32_t value);
  Params& nullInt32();
  // The value, or NULL without one.
  Params& int32(const std::optional<int32_t>& value);
  // One-dimensional arrays, for statements over a whole batch (unnest).
  Params& byteaArray(const std::vector<std::string_view>& values);
  Params& textArray(const std::vector<std::string_view>& values);
  Params& boolArray(const std::vector<bool>& values);
  Params& int64Array(const std::vector<int64_t>& values);

  int count() const { return static_cast<int>(values_.size()); }
  const TypeOid* types() const { return types_.data(); }
  // For PQexecPrepared: pointers into this object, valid while it lives
  // unchanged.
  std::vector<const char*> valuePointers() const;
  std::vector<int> lengths() const;
  std::vector<int> formats() const { return std::vector<int>(values_.size(), 1); }

 private:
  Params& add(TypeOid type, std::string value, bool isNull = false);
  Params& array(TypeOid arrayType, TypeOid elementType, const std::vector<std::string_view>& values);

  std::vector<std::string> values_;
  std::vector<TypeOid> types_;
  std::vector<bool> nulls_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
