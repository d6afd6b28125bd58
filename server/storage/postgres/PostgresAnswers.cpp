// The answers kept under request identities, in the unit's own transaction,
// so that every instance on the database shares them. The answer is written
// with the commit, where it meets any answer kept under its key before (or
// by a unit in flight, whose commit it waits for): the commit then fails
// with a unique violation, everything the run did is rolled back, and the
// next run finds the kept answer and gives it.
#include "storage/postgres/PostgresTransactions.h"

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr char kSavepoint[] = "SAVEPOINT undoable";
constexpr char kRelease[] = "RELEASE SAVEPOINT undoable";

// An id for the transaction, so that its COMMIT writes WAL and waits for
// the synchronous standby like any write's.
constexpr char kCommitWaitsForStandby[] = "SELECT pg_current_xact_id()";

constexpr char kSelectKept[] =
    "SELECT operation, request_hash, status, body FROM request_answers WHERE scope = $1 AND "
    "identity = $2 AND expires_at >= $3";

// Inserts, or replaces an expired answer; an unexpired one (committed by
// another unit since this one looked) makes it divide by zero.
constexpr char kKeep[] = R"sql(
WITH kept AS (
  INSERT INTO request_answers (scope, identity, operation, request_hash, status, body, expires_at)
  VALUES ($1, $2, $3, $4, $5, $6, $7)
  ON CONFLICT (scope, identity) DO UPDATE SET operation = EXCLUDED.operation,
    request_hash = EXCLUDED.request_hash, status = EXCLUDED.status, body = EXCLUDED.body,
    expires_at = EXCLUDED.expires_at
  WHERE request_answers.expires_at < $8
  RETURNING 1)
SELECT 1 / count(*)::int FROM kept
)sql";

// Rows another unit is deleting are left to it.
constexpr char kForgetExpired[] = R"sql(
DELETE FROM request_answers WHERE ctid IN (
  SELECT ctid FROM request_answers WHERE expires_at < $1 ORDER BY expires_at LIMIT $2
  FOR UPDATE SKIP LOCKED)
)sql";

}  // namespace

std::optional<KeptAnswer> PostgresWriteTransaction::keptAnswer(const AnswerKey& key, int64_t now) {
  answersKept_ = true;
  // The first run does not look, which would cost a round trip of its own:
  // its answer, kept with the commit, meets a kept one there, and the next
  // run, which looks, answers the repeat.
  if (optimistic_) return std::nullopt;
  Result kept = connection_.run(kSelectKept, Params().bytea(key.scope).text(key.identity).int64(now));
  if (kept.rows() == 0) return std::nullopt;
  // The kept answer's own commit may be on this server alone: a postmaster
  // that dies ends the wait for the standby without an answer, and the
  // server, restarted read-write by its keeper before a failover takes it
  // away, shows that commit. Answered from it, the write would be
  // acknowledged and then rewound. This transaction's commit waits until
  // the standby has everything up to it, the kept answer's commit included.
  connection_.run(kCommitWaitsForStandby);
  return KeptAnswer{kept.string(0, 0), kept.string(0, 1), kept.integer(0, 2), kept.string(0, 3)};
}

void PostgresWriteTransaction::keepAnswer(const AnswerKey& key, const KeptAnswer& answer,
                                          int64_t now, int64_t expiresAt) {
  connection_.defer(kKeep,
                    Params()
                        .bytea(key.scope)
                        .text(key.identity)
                        .text(answer.operation)
                        .text(answer.requestHash)
                        .int64(answer.status)
                        .text(answer.body)
                        .int64(expiresAt)
                        .int64(now),
                    "another request of the same identity committed first", "23505");
}

void PostgresWriteTransaction::forgetExpiredAnswers(int64_t now, int64_t most) {
  connection_.defer(kForgetExpired, Params().int64(now).int64(most));
}

void PostgresWriteTransaction::beginUndoable() { connection_.deferControl(kSavepoint); }

void PostgresWriteTransaction::endUndoable() { connection_.deferControl(kRelease); }

void PostgresWriteTransaction::undo() {
  // Not sent yet: nothing of it reached the server.
  if (connection_.dropDeferredFrom(kSavepoint) || connection_.broken()) return;
  connection_.discardDeferred();
  connection_.execute("ROLLBACK TO SAVEPOINT undoable");
  connection_.deferControl(kRelease);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
