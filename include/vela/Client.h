// A client of one table service for one owner: every call returns a Result
// that holds its value or says why not, with UTF-8 texts and exact values.
// Beside the thirteen operations of TableStore.h, over the same request run.
//
//   vela::ClientOptions options;
//   options.baseAddress = "http://127.0.0.1:8765";
//   options.owner = "app1";
//   vela::Client client(options);
//   if (vela::Status made = client.createTable("sales", "orders"); !made)
//     std::cerr << made.error().describe() << "\n";
//   vela::RowRange rows = client.rows("sales", "orders", {"berlin"});
//   for (const vela::Record& row : rows) use(row);
//   if (!rows.ok()) std::cerr << rows.error().describe() << "\n";
//
// Any number of clients, with different addresses or owners, may live in one
// process; one client may be used from many threads at once. A client must not
// live in static storage (it holds a connection pool of cpprestsdk, which
// must be gone before cpprestsdk's own static objects are). Calls block the
// calling thread, which must not be one of cpprestsdk's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vela/Export.h"
#include "vela/Keys.h"
#include "vela/Record.h"
#include "vela/Result.h"

namespace vela {

// One attempt of a request as it went over the wire, for a tool that shows
// its traffic. The credential is never part of it, nor the secret of a key
// that createKey made (its answer shows "vk_<id>_***").
struct ExchangeTrace {
  std::string method;
  std::string url;          // with the query, as sent
  std::string requestBody;  // "" for a request without a body
  int status = 0;           // 0: no answer came (see failure)
  std::string answerBody;
  std::string failure;  // why no answer came, else ""
};

// Which of its log lines a client hands to the host's logger
// (vela::ILogManager, whose own level and file then apply).
enum class ClientLog : int32_t {
  Off,         // none: every call's Result already says what went wrong
  Errors,      // failed exchanges and answers other than 200
  Everything,  // and a line for every request and every answer
};

struct ClientOptions {
  std::string baseAddress = "http://127.0.0.1:8765";
  std::string owner;
  // Sent as "Authorization: Bearer <credential>" when not empty; never logged.
  std::string credential;
  // Per request; an unanswered request ends as ErrorKind::Timeout.
  std::chrono::milliseconds timeout{30000};
  // Reads are sent again after a transport failure, a time-out or a 5xx
  // answer; writes after a transport failure, a time-out or a 503 (the
  // database is away), which is safe because every write carries a request
  // identity (the header Idempotency-Key, fresh for each call and the same
  // on each of its attempts) that the service answers once: a write that
  // was applied and whose answer was lost gets its first answer again, not
  // "table exists". Up to readAttempts in all and while readRetryBudget
  // allows another; an attempt gets at most what is left of that total.
  // Between attempts a growing pause with jitter (half of 100, 200, 400 ms
  // for sure, the other half at random), or the answer's Retry-After when it
  // asks for longer. createKey is sent once (a repeat would make a second
  // key: its secret is kept nowhere to be answered again).
  int readAttempts = 3;
  std::chrono::milliseconds readRetryBudget{60000};
  // A file of CA certificates that https:// answers are verified against,
  // instead of the system's.
  std::string caFile;
  // When set, called after every attempt of every request, on the calling
  // thread, with the whole exchange (bodies included: they hold row values).
  std::function<void(const ExchangeTrace&)> trace;
  // Quiet unless asked: a program's standard error is its own.
  ClientLog log = ClientLog::Off;
};

class RowRange;

class VELA_API Client {
 public:
  // An invalid option (a base address that is no URI, an owner or credential
  // that is not UTF-8) makes every call fail with ErrorKind::InvalidArgument.
  explicit Client(ClientOptions options);
  ~Client();
  // Copies share the connection pool and the options.
  Client(const Client&);
  Client& operator=(const Client&);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const ClientOptions& options() const;

  // Namespaces.
  Status createNamespace(const std::string& ns) const;
  Result<bool> namespaceExists(const std::string& ns) const;
  Status deleteNamespace(const std::string& ns) const;
  // The namespaces this owner owns, in ascending byte order.
  Result<std::vector<std::string>> listNamespaces() const;

  // Tables.
  Status createTable(const std::string& ns, const std::string& table) const;
  Result<bool> tableExists(const std::string& ns, const std::string& table) const;
  Status deleteTable(const std::string& ns, const std::string& table) const;
  Result<std::vector<std::string>> listTables(const std::string& ns) const;
  // Each partition that holds rows, in ascending byte order, with its count.
  Result<std::vector<PartitionCount>> listPartitions(const std::string& ns,
                                                     const std::string& table) const;
  // One page of them, with the service's word on whether more follow; the
  // way through a table of any size.
  Result<PartitionPage> partitionPage(const std::string& ns, const std::string& table,
                                      const PartitionQuery& query) const;

  // Row writes: all rows or none. At most 1000 rows a call.
  Status addRows(const std::string& ns, const std::string& table, const std::vector<Record>& rows,
                 std::optional<int32_t> schemaVersion = std::nullopt) const;
  Status updateRows(const std::string& ns, const std::string& table,
                    const std::vector<Record>& rows) const;
  Status deleteRows(const std::string& ns, const std::string& table, const std::string& partition,
                    const std::vector<std::string>& rowKeys) const;

  // Row reads. getRows answers one row per key that exists, in the order of
  // rowKeys as given (not sorted); a key asked for twice comes twice.
  Result<std::optional<Record>> getRow(const std::string& ns, const std::string& table,
                                       const std::string& partition,
                                       const std::string& rowKey) const;
  Result<std::vector<Record>> getRows(const std::string& ns, const std::string& table,
                                      const std::string& partition,
                                      const std::vector<std::string>& rowKeys) const;
  // One page, with the service's word on whether more rows pass.
  Result<RowPage> scanPage(const std::string& ns, const std::string& table, const Scan& scan) const;
  // Every page from scan.page (or scan.after) on, until the service says no
  // more pass; each page after the first continues after the last row of the
  // one before, so a row present for the whole scan comes exactly once,
  // whatever is written meanwhile.
  RowRange rows(const std::string& ns, const std::string& table, Scan scan) const;
  // Rows of the table, or of scan.partition, that pass scan.filter.
  Result<int64_t> countRows(const std::string& ns, const std::string& table,
                            const Scan& scan) const;
  // The same count, with whether the service stopped a filtered count early.
  Result<RowCount> rowCount(const std::string& ns, const std::string& table,
                            const Scan& scan) const;

  // The service's keys, with an admin key as the credential. Never sent
  // twice: a key made twice would be two keys.
  Result<MadeKey> createKey(const KeyRequest& request) const;
  // Every key, revoked ones too, oldest first.
  Result<std::vector<KeyInfo>> listKeys() const;
  // Refused with HTTP 404 when the service has no key of that id. Each
  // instance of the service keeps a key it looked up for 2 s, so a revoked
  // key may still be taken for up to 2 s after this returns.
  Status revokeKey(const std::string& id) const;
  // The key this client sends, as the service knows it: whose it is and
  // what it may do. Any key may ask.
  Result<KeyInfo> ownKey() const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

// The rows of a scan, page by page as the loop asks for them. The loop ends
// after the page whose answer says no more rows pass, or at the first error,
// which error() then holds (keep the range in a variable to look); a service that answers the same
// page again and again ends the loop with ErrorKind::BadAnswer instead of looping for ever.
class VELA_API RowRange {
 public:
  class iterator;

  RowRange(Client client, std::string ns, std::string table, Scan scan);

  iterator begin();
  iterator end();

  // After the loop: whether every page came; the error otherwise.
  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }
  // Pages asked for so far.
  int32_t pages() const { return pages_; }

  class VELA_API iterator {
   public:
    using value_type = Record;
    using reference = Record&;
    using pointer = Record*;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    Record& operator*() const;
    Record* operator->() const { return &**this; }
    iterator& operator++();
    bool operator==(const iterator& other) const { return range_ == other.range_; }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    friend class RowRange;
    explicit iterator(RowRange* range) : range_(range) {}
    RowRange* range_;  // nullptr at the end
  };

 private:
  // Fetches pages until one holds a row or the scan is over; false at the end.
  bool fill();

  Client client_;
  std::string ns_;
  std::string table_;
  Scan scan_;
  std::vector<Record> page_;
  std::size_t next_ = 0;
  bool more_ = true;
  int32_t pages_ = 0;
  std::optional<Error> error_;
};

}  // namespace vela
