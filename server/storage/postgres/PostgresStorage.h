// The store on a PostgreSQL database, shared by any number of instances:
// nothing that decides an answer is kept in this process (entity tags come
// from a database sequence, change counters from a row written in the
// unit's own transaction), so instances behind a load balancer are
// interchangeable.
//
// Reads run on the caller's thread in a REPEATABLE READ READ ONLY
// transaction (one snapshot). Writes are queued and run by a few writer
// threads, each unit in its own READ COMMITTED transaction, re-run from the
// start on a serialization failure, a deadlock or a unique violation (a
// create that raced another instance's) up to kAttempts times; its
// completion runs on the writer thread after COMMIT returned, which under
// PostgreSQL's synchronous_commit means the commit is on disk.
//
// A pooled connection that the database closed (a restart) is found before
// it is lent and made again. A read or write that loses its connection runs
// again on a new one; a write whose COMMIT was sent when the connection went
// runs again only under a request identity (its next run finds its kept
// answer if it was committed), else ends as CommitUnknown. While no
// connection can be made, requests end as StoreUnavailable (HTTP 503).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/Storage.h"
#include "storage/WriteQueue.h"
#include "storage/postgres/ConnectionPool.h"
#include "storage/postgres/EntityTags.h"
#include "storage/postgres/SafetyWatch.h"
#include "storage/postgres/WriterBudget.h"

namespace vela {
namespace server {
namespace pg {

class PostgresStorage : public Storage {
 public:
  // Connects (throws PgError when it cannot) and makes the schema if it is
  // missing. readerCount: reads at once (the I/O threads); writerCount:
  // writing connections, 0 for a share of the budget that the instances on
  // the database share (WriterBudget.h).
  PostgresStorage(const std::string& uri, std::size_t readerCount, std::size_t writerCount = 0);
  // As the constructor, but while no server that takes writes can be
  // reached (none up yet, a failover under way), says so on standard error
  // and tries again every two seconds.
  static std::unique_ptr<PostgresStorage> openWhenReachable(const std::string& uri,
                                                            std::size_t readerCount,
                                                            std::size_t writerCount = 0);
  // Runs what is queued, then stops the writers.
  ~PostgresStorage() override;

  void read(const ReadWork& work) override;
  void submit(WriteWork work, WriteDone done) override;
  // One socket a pooled connection, and the safety watch's.
  std::size_t descriptorsHeld() const override { return connections_ + 1; }

 private:
  using Unit = WriteQueue::Unit;

  void writerLoop();
  void run(Unit& unit);
  // The instances connected to the database now, this one included.
  std::size_t instancesNow();

  std::string instanceName_;  // every connection's application_name
  WriterBudget budget_;
  std::size_t connections_;
  ConnectionPool pool_;
  EntityTags tags_;

  WriteQueue queue_{counters()};
  std::vector<std::thread> writers_;
  SafetyWatch watch_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
