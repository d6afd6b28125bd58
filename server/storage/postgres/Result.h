// The rows of one statement's answer, in binary format, owned and freed
// here. Rows and columns are numbered from 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct pg_result;

namespace vela {
namespace server {
namespace pg {

class Result {
 public:
  explicit Result(pg_result* result) : result_(result) {}
  ~Result();
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const;
  // Rows that an INSERT, UPDATE or DELETE changed.
  int64_t affected() const;

  bool isNull(int row, int column) const;
  // text or bytea: the value's bytes.
  std::string_view bytes(int row, int column) const;
  std::string string(int row, int column) const { return std::string(bytes(row, column)); }
  // int2, int4 or int8.
  int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;

 private:
  pg_result* result_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
