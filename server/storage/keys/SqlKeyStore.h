// The keys in the table api_keys of a SQL database, as the SQLite and
// PostgreSQL stores keep them: the same statements but for each engine's
// dialect, run on one connection behind a lock. An engine makes the table
// and gives the one call that runs a statement.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

// A statement's parameter, or a column of a row that it gives.
struct SqlValue {
  enum Kind { Text, Bytes, Integer };
  Kind kind = Text;
  std::string text;    // Text and Bytes (kept as bytes: the owner)
  int64_t number = 0;  // Integer
};

class SqlKeyStore : public KeyStore {
 public:
  // How an engine writes the statements: the sign before a parameter's
  // number ('?' in SQLite, '$' in PostgreSQL), and the column that numbers
  // the keys in the order they were made (a key is never deleted, so it
  // only grows).
  struct Dialect {
    char parameterSign;
    const char* madeColumn;
  };

  void add(const KeyRecord& key) final;
  std::optional<KeyRecord> find(const std::string& id) final;
  std::vector<KeyRecord> all() final;
  bool revoke(const std::string& id, int64_t at) final;
  std::vector<std::string> ids() final;
  std::string idsMarker() final;

 protected:
  explicit SqlKeyStore(const Dialect& dialect);

  using Row = std::vector<SqlValue>;
  // Runs one statement on the store's connection, called under its lock;
  // the rows it gives, each of the columns of these kinds. Throws the
  // engine's error.
  virtual std::vector<Row> run(const char* statement, const std::vector<SqlValue>& parameters,
                               const std::vector<SqlValue::Kind>& columns) = 0;

 private:
  std::vector<KeyRecord> keys(const std::string& statement,
                              const std::vector<SqlValue>& parameters);

  // Kept, and so at one address, as long as the store: an engine may
  // prepare a statement once per address.
  struct Statements {
    std::string insert;
    std::string selectOne;
    std::string selectAll;
    std::string revoke;
    std::string exists;
    std::string ids;
    std::string idsMarker;
  };
  static Statements statementsIn(const Dialect& dialect);

  const Statements statements_;
  std::mutex mutex_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
