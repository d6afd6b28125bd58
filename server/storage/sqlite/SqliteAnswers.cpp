// The answers kept under request identities, in the writer's group
// transaction: each unit's in its own savepoint, so a kept answer commits
// with the write that gave it, or not at all.
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {

std::optional<KeptAnswer> SqliteWriteTransaction::keptAnswer(const AnswerKey& key, int64_t now) {
  Query query = connection_.query(
      "SELECT operation, request_hash, status, body FROM request_answers WHERE scope = ?1 AND "
      "identity = ?2 AND expires_at >= ?3");
  query.bind(1, key.scope).bind(2, key.identity).bind(3, now);
  if (!query.step()) return std::nullopt;
  return KeptAnswer{query.text(0), query.text(1), query.integer(2), query.text(3)};
}

void SqliteWriteTransaction::keepAnswer(const AnswerKey& key, const KeptAnswer& answer,
                                        int64_t, int64_t expiresAt) {
  // An expired answer of the same key is replaced: keptAnswer did not see it.
  connection_
      .query(
          "INSERT OR REPLACE INTO request_answers (scope, identity, operation, request_hash, "
          "status, body, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, key.scope)
      .bind(2, key.identity)
      .bind(3, answer.operation)
      .bind(4, answer.requestHash)
      .bind(5, answer.status)
      .bind(6, answer.body)
      .bind(7, expiresAt)
      .run();
}

void SqliteWriteTransaction::forgetExpiredAnswers(int64_t now, int64_t most) {
  connection_
      .query(
          "DELETE FROM request_answers WHERE (scope, identity) IN (SELECT scope, identity FROM "
          "request_answers WHERE expires_at < ?1 ORDER BY expires_at LIMIT ?2)")
      .bind(1, now)
      .bind(2, most)
      .run();
}

void SqliteWriteTransaction::beginUndoable() { connection_.execute("SAVEPOINT undoable"); }

void SqliteWriteTransaction::endUndoable() { connection_.execute("RELEASE undoable"); }

void SqliteWriteTransaction::undo() {
  connection_.execute("ROLLBACK TO undoable");
  connection_.execute("RELEASE undoable");
}

}  // namespace server
}  // namespace vela
