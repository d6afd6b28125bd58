/*
 * Wraps one libpq result: reads cells by row and column, and frees the result once. Moving hands
 * over the pointer and leaves null behind, so the destructor of an emptied object clears nothing.
 * The typed readers go through bytes(), whose view dies when this object is destroyed or assigned
 * over.
 */
#include "storage/postgres/Result.h"

#include <endian.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vela {
namespace server {
namespace pg {

Result::~Result() { PQclear(result_); }

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

int Result::rows() const { return PQntuples(result_); }

int64_t Result::affected() const {
  const char* count = PQcmdTuples(result_);
  return *count ? std::strtoll(count, nullptr, 10) : 0;
}

bool Result::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string_view Result::bytes(int row, int column) const {
  return std::string_view(PQgetvalue(result_, row, column),
                          static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

int64_t Result::integer(int row, int column) const {
  const std::string_view value = bytes(row, column);
  // The width sent by the server picks the type, and the signed cast keeps the sign: the four
  // bytes FF FF FF FE give -2. A null has length 0 and so ends at the throw; ask isNull() first
  // where a column may be null.
  switch (value.size()) {
    case 8: {
      uint64_t big;
      std::memcpy(&big, value.data(), 8);
      return static_cast<int64_t>(be64toh(big));
    }
    case 4: {
      uint32_t big;
      std::memcpy(&big, value.data(), 4);
      return static_cast<int32_t>(be32toh(big));
    }
    case 2: {
      uint16_t big;
      std::memcpy(&big, value.data(), 2);
      return static_cast<int16_t>(be16toh(big));
    }
  }
  throw std::logic_error("column is not an integer");
}

bool Result::boolean(int row, int column) const {
  const std::string_view value = bytes(row, column);
  return !value.empty() && value[0] != 0;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
