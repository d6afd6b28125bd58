#include "RawPostgres.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ProcessUsage.h"
#include "storage/postgres/CopyRows.h"

namespace vela {
namespace bench {
namespace {

class RawConnection {
 public:
  explicit RawConnection(const std::string& uri) : connection_(PQconnectdb(uri.c_str())) {
    if (PQstatus(connection_) != CONNECTION_OK) {
      // The message is copied before PQfinish frees it. PQfinish is called by hand here because
      // the destructor does not run when a constructor throws.
      const std::string message = PQerrorMessage(connection_);
      PQfinish(connection_);
      throw std::runtime_error("raw libpq: " + message);
    }
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
  }
  ~RawConnection() { PQfinish(connection_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void run(const std::string& sql, const std::vector<const char*>& values = {}) {
    check(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                       values.data(), nullptr, nullptr, 0));
  }
  // The statement is parsed and planned once per connection, as a client at
  // its best would.
  void prepare(const std::string& sql) {
    check(PQprepare(connection_, "insert", sql.c_str(), 0, nullptr));
  }
  void runPrepared(const std::vector<const char*>& values) {
    check(PQexecPrepared(connection_, "insert", static_cast<int>(values.size()), values.data(),
                         nullptr, nullptr, 0));
  }
  // COPY ... FROM STDIN of one buffer in the binary copy format.
  void copy(const std::string& data) {
    check(PQexec(connection_, server::pg::kCopyRows));
    if (PQputCopyData(connection_, data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(connection_, nullptr) != 1) {
      throw std::runtime_error("raw libpq: " + std::string(PQerrorMessage(connection_)));
    }
    while (PGresult* result = PQgetResult(connection_)) check(result);
  }


 private:
  void check(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
      throw std::runtime_error("raw libpq: " + std::string(PQerrorMessage(connection_)));
  }

  PGconn* connection_;
};

// The texts of the service's stored fields for the same four typed fields.
std::string fieldsOf(int r) {
  return "{\"name\":\"person " + std::to_string(r) + "\",\"n\":" + std::to_string(r % 100) +
         ",\"score\":" + std::to_string(r) + ".5,\"active\":" + (r % 2 ? "true" : "false") + "}";
}

// INSERT ... VALUES ($1, $2, $3, $4), ... : 1,000 rows, four texts each.
std::string insertStatement(int64_t tableId) {
  std::string sql =
      "INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields) "
      "VALUES ";
  // Row r uses parameters 4r+1 to 4r+4: row 0 has $1 to $4, row 999 has $3997 to $4000. The order
  // must stay partition, row key, etag, fields, as the texts are filled in below.
  for (int r = 0; r < 1000; ++r) {
    if (r) sql += ',';
    sql += "(" + std::to_string(tableId) + ", $" + std::to_string(4 * r + 1) + "::bytea, $" +
           std::to_string(4 * r + 2) + "::bytea, $" + std::to_string(4 * r + 3) + ", NULL, $" +
           std::to_string(4 * r + 4) + ")";
  }
  return sql;
}

// One batch as a COPY stream (schema_version NULL), in the binary format
// the service's own COPY sends.
std::string copyData(int64_t tableId, const std::vector<std::string>& texts) {
  server::pg::CopyRows rows(texts.size() * 64);
  for (std::size_t i = 0; i + 3 < texts.size(); i += 4) {
    rows.add(tableId, texts[i], texts[i + 1], texts[i + 2], std::nullopt, texts[i + 3]);
  }
  return rows.finish();
}

}  // namespace

namespace {

struct NamedForm {
  RawForm form;
  const char* name;
};

// Every form the bench runs, in the order it runs them, with its name.
const NamedForm kForms[] = {
    {RawForm::Insert, "multi-row INSERT, a commit a batch"},
    {RawForm::Copy, "binary COPY, a commit a batch"},
    {RawForm::CopyOneCommit, "binary COPY, one transaction a client"},
};

}  // namespace

const char* nameOf(RawForm form) {
  for (const NamedForm& named : kForms) {
    if (named.form == form) return named.name;
  }
  return "";
}

const std::vector<RawForm>& rawForms() {
  static const std::vector<RawForm> forms = [] {
    std::vector<RawForm> all;
    for (const NamedForm& named : kForms) all.push_back(named.form);
    return all;
  }();
  return forms;
}

void createRawRowTable(const std::string& uri) {
  RawConnection(uri).run(
      "CREATE TABLE table_rows (table_id BIGINT NOT NULL, partition_key BYTEA NOT NULL, row_key "
      "BYTEA NOT NULL, etag TEXT NOT NULL, schema_version INTEGER, fields TEXT NOT NULL, PRIMARY "
      "KEY (table_id, partition_key, row_key))");
}

RawFigures rawPostgresWrites(const std::string& uri, int clients, int batches, RawForm form,
                             const std::function<double()>& postgresCpu) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Connections, statements and values are made before the clock starts.
  struct Client {
    std::unique_ptr<RawConnection> connection;
    std::vector<std::vector<std::string>> texts;  // per batch, four per row
    std::vector<std::string> copies;               // per batch, for the COPY forms
  };
  std::vector<Client> all(static_cast<std::size_t>(clients));
  for (int c = 0; c < clients; ++c) {
    Client& client = all[static_cast<std::size_t>(c)];
    client.connection = std::make_unique<RawConnection>(uri);
    client.connection->prepare(insertStatement(c));
    for (int b = 0; b < batches; ++b) {
      std::vector<std::string> texts;
      for (int r = 0; r < 1000; ++r) {
        texts.push_back("p");
        texts.push_back("k" + std::to_string(b) + "-" + std::to_string(r));
        texts.push_back("raw-" + std::to_string(b * 1000 + r));
        texts.push_back(fieldsOf(r));
      }
      if (form != RawForm::Insert) client.copies.push_back(copyData(c, texts));
      client.texts.push_back(std::move(texts));
    }
  }
  const double cpuBefore = postgresCpu();
  const double clientBefore = testing::cpuSeconds(getpid());
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      try {
        Client& client = all[static_cast<std::size_t>(c)];
        if (form == RawForm::Insert) {
          std::vector<const char*> values(4000);
          for (const std::vector<std::string>& texts : client.texts) {
            for (std::size_t i = 0; i < texts.size(); ++i) values[i] = texts[i].c_str();
            client.connection->runPrepared(values);
          }
          return;
        }
        if (form == RawForm::CopyOneCommit) client.connection->run("BEGIN");
        for (const std::string& data : client.copies) client.connection->copy(data);
        if (form == RawForm::CopyOneCommit) client.connection->run("COMMIT");
      } catch (const std::exception& error) {
        std::cerr << "b8 raw: " << error.what() << std::endl;
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failures) throw std::runtime_error("raw PostgreSQL writes failed");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double clientSeconds = testing::cpuSeconds(getpid()) - clientBefore;
  return {1000.0 * clients * batches / seconds, postgresCpu() - cpuBefore, clientSeconds};
}

}  // namespace bench
}  // namespace vela
