// A failed PostgreSQL call, with the SQLSTATE that says why. The URI it
// connected with is never part of the message (see ConnectionUri.h).
#pragma once

#include <stdexcept>
#include <string>

namespace vela {
namespace server {
namespace pg {

inline constexpr char kSerializationFailure[] = "40001";
// Not PostgreSQL's but ours: a batch sent with its commit did not write
// every row it names (Connection::defer), and runs again row by row to say
// which row was refused and why.
inline constexpr char kBatchRefused[] = "VL001";

class PgError : public std::runtime_error {
 public:
  // sqlstate: the five-character code, or empty when the server sent none
  // (the connection broke before an answer).
  PgError(std::string sqlstate, const std::string& message, bool connectionLost)
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)), lost_(connectionLost) {}

  const std::string& sqlstate() const { return sqlstate_; }
  // The connection is gone: the transaction's outcome is unknown to us, and
  // the connection must be made again before it is used.
  bool connectionLost() const { return lost_; }
  // A serialization failure or a deadlock: the transaction was rolled back
  // whole and may simply be run again.
  bool retryable() const { return sqlstate_ == kSerializationFailure || sqlstate_ == "40P01"; }
  bool uniqueViolation() const { return sqlstate_ == "23505"; }
  bool batchRefused() const { return sqlstate_ == kBatchRefused; }

 private:
  std::string sqlstate_;
  bool lost_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
