// B8: the service scaled out. addRows batches of 1,000 rows and filtered
// scans through 1, 2 and 4 velatable-server instances on one PostgreSQL,
// beside one instance on SQLite, in the same run with the same clients:
// writers on tables of their own, spread round-robin over the instances;
// readers scanning page 0 x 1,000 of a 10,000-row partition with a filter
// that half the rows pass. In every round beside them: the same writers on
// one table (4 instances), and the limit, raw libpq clients writing the
// same rows straight into the row table (RawPostgres.h).
//
//   vela-bench-scaleout --server PATH --postgres URI [--batches N]
//                       [--writers N] [--scans N] [--rounds N] [--report FILE]
//
// URI names a database on a server where the benchmark may create more
// (one fresh database per configuration and round). Every figure is the
// median over the rounds. Prints the results as a Markdown section, also
// written to FILE.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FlagPairs.h"
#include "ProcessUsage.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestStore.h"
#include "engine/Fixed.h"
#include "scaleout/RawPostgres.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ServerProcess;
using testing::TemporaryDirectory;
using Services = std::vector<std::unique_ptr<ServerProcess>>;

// One keep-alive connection to one instance (the tests' raw client).
class RawClient {
 public:
  // address: "http://127.0.0.1:PORT"
  explicit RawClient(const std::string& address)
      : client_(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))) {}

  // The answer's body; throws unless it is {"code":10000,...}.
  std::string call(const char* method, const std::string& target, const std::string& body) {
    std::string answer = client_.send(method, target, body).body();
    if (answer.rfind("{\"code\":10000", 0) != 0) {
      throw std::runtime_error(std::string(method) + " " + target + ": " + answer.substr(0, 200));
    }
    return answer;
  }

 private:
  testing::RawHttpClient client_;
};

struct Options {
  std::string server;
  std::string postgres;
  std::string report;
  int batches = 12;
  int writers = 16;
  int scans = 40;
  int rounds = 3;
};

Options parse(int argc, char** argv) {
  Options options;
  readFlagPairs(argc, argv,
                {
                    {"--server", [&](const std::string& v) { options.server = v; }},
                    {"--postgres", [&](const std::string& v) { options.postgres = v; }},
                    {"--report", [&](const std::string& v) { options.report = v; }},
                    {"--batches", [&](const std::string& v) { options.batches = std::stoi(v); }},
                    {"--writers", [&](const std::string& v) { options.writers = std::stoi(v); }},
                    {"--scans", [&](const std::string& v) { options.scans = std::stoi(v); }},
                    {"--rounds", [&](const std::string& v) { options.rounds = std::max(1, std::stoi(v)); }},
                });
  if (options.server.empty() || options.postgres.empty()) {
    throw std::runtime_error("usage: vela-bench-scaleout --server PATH --postgres URI");
  }
  return options;
}

std::string field(const char* name, int type, const std::string& value) {
  return "{\"name\":\"" + std::string(name) + "\",\"type\":" + std::to_string(type) +
         ",\"value\":\"" + value + "\"}";
}

// 1,000 rows of four typed fields; "n" runs 0..99.
std::string batchBody(const std::string& partition, int batch) {
  std::string body = "{\"owner\":\"bench\",\"rows\":[";
  for (int r = 0; r < 1000; ++r) {
    if (r) body += ',';
    body += "{\"partition\":\"" + partition + "\",\"rowKey\":\"k" + std::to_string(batch) + "-" +
            std::to_string(r) + "\",\"etag\":\"\",\"fields\":[" + field("name", 0, "person " + std::to_string(r)) +
            "," + field("n", 1, std::to_string(r % 100)) + "," +
            field("score", 2, std::to_string(r) + ".5") + "," +
            field("active", 3, r % 2 ? "true" : "false") + "]}";
  }
  return body + "]}";
}

const char kScanBody[] =
    "{\"filterConditionList\":{\"condition\":\"MUST_PASS_ALL\",\"fieldFilters\":[{\"compareOp\":"
    "\"GREATER_OR_EQUAL\",\"field\":{\"name\":\"n\",\"type\":1,\"value\":\"50\"}}]},"
    "\"owner\":\"bench\",\"page\":0,\"pageSize\":1000,\"partition\":\"s\"}";

// Busy and total time of every processor so far (/proc/stat, in ticks).
struct MachineTime {
  double busy = 0, total = 0;
};

MachineTime machineTime() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  stat >> cpu;
  MachineTime time;
  double value;
  for (int i = 0; i < 8 && stat >> value; ++i) {
    time.total += value;
    if (i != 3 && i != 4) time.busy += value;  // idle and iowait are not busy
  }
  return time;
}

// CPU seconds used so far by every process of the PostgreSQL server that
// uri reaches (its backends and background processes), on this machine.
double postgresCpuSeconds(const std::string& uri) {
  PGconn* connection = PQconnectdb(uri.c_str());
  PGresult* result = PQexec(connection, "SELECT pid FROM pg_stat_activity");
  double seconds = 0;
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    for (int row = 0; row < PQntuples(result); ++row) {
      seconds += testing::cpuSeconds(std::atoi(PQgetvalue(result, row, 0)));
    }
  }
  PQclear(result);
  PQfinish(connection);
  return seconds;
}

struct Figures {
  std::string name;
  double writeRowsPerSecond = 0;
  double scanRowsPerSecond = 0;
  double serviceCpuPerThousandWrites = 0;  // ms of every instance's CPU per 1,000 rows written
  double machineBusyWhileWriting = 0;      // share of all processors' time, 0..1
  double postgresCpuPerThousandWrites = 0;  // ms; none for SQLite
  double oneWriterRowsPerSecond = 0;        // one client alone, on the first instance
  double lowestWrites = 0, highestWrites = 0;  // writeRowsPerSecond's range over the rounds
};

// The limit of one round: raw libpq writers, 8 (where PostgreSQL peaks on
// this machine) and 16 (as many as the service's writers).
struct RawLimit {
  double eight = 0, sixteen = 0;
  double best() const { return std::max(eight, sixteen); }
};

// Runs count threads, thread i on addresses[i % size], and returns the
// seconds from the first start to the last end.
template <typename Work>
double timedThreads(int count, const std::vector<std::string>& addresses, Work work) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        RawClient client(addresses[static_cast<std::size_t>(i) % addresses.size()]);
        work(client, i);
      } catch (const std::exception& error) {
        std::cerr << "b8: " << error.what() << std::endl;
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failures) throw std::runtime_error("requests failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// postgres: the database's URI, empty for SQLite.
// oneTable: every writer on table t0, each in a partition of its own.
Figures measure(const std::string& name, const Services& services, const Options& options,
                const std::string& postgres, bool oneTable = false) {
  std::vector<std::string> addresses;
  for (const auto& service : services) addresses.push_back(service->url());
  RawClient setup(addresses[0]);
  setup.call("POST", "/thirdtable/namespace/b8?owner=bench", "null");
  for (int w = 0; w < options.writers; ++w) {
    setup.call("POST", "/thirdtable/table/b8/t" + std::to_string(w) + "?owner=bench", "null");
  }
  setup.call("POST", "/thirdtable/table/b8/scan?owner=bench", "null");
  setup.call("POST", "/thirdtable/table/b8/alone?owner=bench", "null");
  for (int b = 0; b < 10; ++b) setup.call("POST", "/thirdtable/table/b8/scan/row/batch", batchBody("s", b));

  Figures figures;
  figures.name = name;
  // The bodies are made before the clock starts.
  std::vector<std::vector<std::string>> bodies(static_cast<std::size_t>(options.writers));
  for (int w = 0; w < options.writers; ++w) {
    const std::string partition = oneTable ? "p" + std::to_string(w) : "p";
    for (int b = 0; b < options.batches; ++b) bodies[w].push_back(batchBody(partition, b));
  }
  double cpuBefore = 0;
  for (const auto& service : services) cpuBefore += testing::cpuSeconds(service->pid());
  const double postgresBefore = postgres.empty() ? 0 : postgresCpuSeconds(postgres);
  const MachineTime machineBefore = machineTime();
  const double writeSeconds = timedThreads(options.writers, addresses, [&](RawClient& client, int w) {
    const std::string target = "/thirdtable/table/b8/t" + std::to_string(oneTable ? 0 : w) + "/row/batch";
    for (const std::string& body : bodies[static_cast<std::size_t>(w)]) client.call("POST", target, body);
  });
  const MachineTime machineAfter = machineTime();
  const double postgresAfter = postgres.empty() ? 0 : postgresCpuSeconds(postgres);
  figures.machineBusyWhileWriting =
      (machineAfter.busy - machineBefore.busy) / (machineAfter.total - machineBefore.total);
  double cpuAfter = 0;
  for (const auto& service : services) cpuAfter += testing::cpuSeconds(service->pid());
  const double rowsWritten = 1000.0 * options.writers * options.batches;
  figures.writeRowsPerSecond = rowsWritten / writeSeconds;
  figures.serviceCpuPerThousandWrites = (cpuAfter - cpuBefore) * 1000.0 / (rowsWritten / 1000.0);
  figures.postgresCpuPerThousandWrites =
      (postgresAfter - postgresBefore) * 1000.0 / (rowsWritten / 1000.0);
  if (oneTable) return figures;

  const double aloneSeconds = timedThreads(1, addresses, [&](RawClient& client, int) {
    for (const std::string& body : bodies[0]) client.call("POST", "/thirdtable/table/b8/alone/row/batch", body);
  });
  figures.oneWriterRowsPerSecond = 1000.0 * options.batches / aloneSeconds;

  std::atomic<int64_t> rowsRead{0};
  const double scanSeconds = timedThreads(options.writers, addresses, [&](RawClient& client, int) {
    for (int s = 0; s < options.scans; ++s) {
      const std::string answer = client.call("POST", "/thirdtable/table/b8/scan/data", kScanBody);
      int64_t rows = 0;
      for (std::size_t at = answer.find("\"rowKey\""); at != std::string::npos;
           at = answer.find("\"rowKey\"", at + 1)) {
        ++rows;
      }
      if (rows != 1000) throw std::runtime_error("a scan page held " + std::to_string(rows) + " rows");
      rowsRead += rows;
    }
  });
  figures.scanRowsPerSecond = static_cast<double>(rowsRead) / scanSeconds;
  return figures;
}

std::string thousands(double value) { return fixed(value / 1000.0, 1) + "k"; }

std::string range(const Figures& f) {
  return thousands(f.lowestWrites) + "–" + thousands(f.highestWrites);
}

// all: SQLite, PostgreSQL with 1, 2 and 4 instances, then 4 instances with
// every writer on one table.
std::string report(const std::vector<Figures>& all, const RawLimit& limit, const RawLimit& lowest,
                   const RawLimit& highest, const Options& options) {
  const Figures& sqlite = all[0];
  const Figures& one = all[1];
  const Figures& four = all[3];
  const Figures& oneTable = all[4];
  std::ostringstream out;
  out << "## B8: many instances on one PostgreSQL\n\n"
      << "`vela-bench-scaleout` (`bench/scaleout/`) drives `velatable-server` with raw keep-alive "
         "HTTP clients: " << options.writers << " writers, each on a table of its own, send "
      << options.batches << " `addRows` batches of 1,000 rows (four typed fields), then one "
         "writer alone sends as many to the first instance; then "
      << options.writers << " readers each scan page 0 x 1,000 of a 10,000-row partition "
      << options.scans << " times with the filter `n >= 50`. Clients are spread round-robin over "
         "the instances; each PostgreSQL configuration gets a fresh database on one PostgreSQL 15 "
         "(scripts/pg: Unix socket, fsync and synchronous_commit on). SQLite is one instance on "
         "a file (WAL, synchronous=FULL). In every round, beside these: the same writers all on "
         "one table (each in a partition of its own) through 4 instances, and the limit: raw "
         "libpq clients (8 and 16) writing the same rows into a table of the service's columns "
         "and key, one multi-row INSERT (one round trip, one commit) per batch. Each figure is "
         "the median of " << options.rounds
      << " rounds, each configuration on a fresh store every round. Service CPU is the sum over the instances; machine busy "
         "is the share of all " << std::thread::hardware_concurrency()
      << " processors' time spent outside idle (clients, instances and PostgreSQL together).\n\n"
      << "| measure | service rows/s | range over rounds | limit | limit rows/s | ratio | target | |\n"
      << "|---|---:|---:|---|---:|---:|---|---|\n";
  auto line = [&](const std::string& measure, const Figures& f, const std::string& limitName,
                  double limitRate, double target, bool alsoMet) {
    const double ratio = f.writeRowsPerSecond / limitRate;
    out << "| " << measure << " | " << thousands(f.writeRowsPerSecond) << " | " << range(f)
        << " | " << limitName << " | " << thousands(limitRate) << " | " << fixed(ratio, 2)
        << " | ≥ " << fixed(target, 1) << " | " << (ratio >= target && alsoMet ? "met" : "**missed**")
        << " |\n";
  };
  const std::string rawName = "raw libpq, best of 8 and 16 clients";
  for (std::size_t i = 1; i <= 3; ++i) {
    const bool notBelowOne = i == 1 || all[i].writeRowsPerSecond >= 0.95 * one.writeRowsPerSecond;
    line("PostgreSQL, " + std::to_string(options.writers) + " writers on their own tables, " +
             all[i].name.substr(std::string("PostgreSQL, ").size()),
         all[i], rawName, limit.best(), 0.9, notBelowOne);
  }
  line(std::to_string(options.writers) + " writers on ONE table, 4 instances", oneTable,
       "the same writers on their own tables, 4 instances", four.writeRowsPerSecond, 0.7, true);
  line("PostgreSQL, 1 instance, against SQLite", one, "SQLite, 1 instance",
       sqlite.writeRowsPerSecond, 0.5, true);
  // The cause of each missed line, from the figures of the wide table below.
  std::ostringstream causes;
  for (std::size_t i = 1; i <= 3; ++i) {
    const Figures& f = all[i];
    if (f.writeRowsPerSecond >= 0.9 * limit.best()) continue;
    causes << "- " << f.name << ": " << fixed(f.writeRowsPerSecond / limit.best(), 2)
           << "× the raw limit. The machine was " << fixed(100 * f.machineBusyWhileWriting, 0)
           << " % busy while writing (clients, instances, PostgreSQL and other work together), "
              "and every 1,000 rows cost the instances "
           << fixed(f.serviceCpuPerThousandWrites, 1) << " ms of CPU (HTTP, JSON, checks) beside "
           << "PostgreSQL's " << fixed(f.postgresCpuPerThousandWrites, 1)
           << " ms: on one machine that time is taken from PostgreSQL, which the raw clients, "
              "sending their rows straight to it, do not take.\n";
  }
  if (highest.best() > 2 * std::max(1.0, std::min(lowest.eight, lowest.sixteen))) {
    causes << "- The raw limit moved more than 2x between rounds: the machine is shared with "
              "other work.\n";
  }
  if (!causes.str().empty()) out << "\nWhere a target is missed:\n\n" << causes.str();
  out << "\nThe raw limit: " << thousands(limit.eight) << " rows/s with 8 clients ("
      << thousands(lowest.eight) << "–" << thousands(highest.eight) << "), "
      << thousands(limit.sixteen) << " with 16 (" << thousands(lowest.sixteen) << "–"
      << thousands(highest.sixteen) << "). 2 and 4 instances must also stay at or above one "
      << "instance (within 5 %).\n\n"
      << "| configuration | addRows rows/s | vs 1 PG instance | vs SQLite | one writer alone: rows/s | vs SQLite | service CPU ms / 1,000 rows written | PostgreSQL CPU ms / 1,000 rows written | machine busy while writing | filtered scan rows/s | vs 1 PG instance | vs SQLite |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const Figures& f = all[i];
    out << "| " << f.name << " | " << thousands(f.writeRowsPerSecond) << " | "
        << fixed(f.writeRowsPerSecond / one.writeRowsPerSecond, 2) << " | "
        << fixed(f.writeRowsPerSecond / sqlite.writeRowsPerSecond, 2) << " | "
        << thousands(f.oneWriterRowsPerSecond) << " | "
        << fixed(f.oneWriterRowsPerSecond / sqlite.oneWriterRowsPerSecond, 2) << " | "
        << fixed(f.serviceCpuPerThousandWrites, 1) << " | "
        << (f.postgresCpuPerThousandWrites > 0 ? fixed(f.postgresCpuPerThousandWrites, 1) : "—")
        << " | "
        << fixed(100 * f.machineBusyWhileWriting, 0) << " % | " << thousands(f.scanRowsPerSecond)
        << " | " << fixed(f.scanRowsPerSecond / one.scanRowsPerSecond, 2) << " | "
        << fixed(f.scanRowsPerSecond / sqlite.scanRowsPerSecond, 2) << " |\n";
  }
  out << "| " << oneTable.name << " | " << thousands(oneTable.writeRowsPerSecond) << " | "
      << fixed(oneTable.writeRowsPerSecond / one.writeRowsPerSecond, 2) << " | "
      << fixed(oneTable.writeRowsPerSecond / sqlite.writeRowsPerSecond, 2) << " | | | "
      << fixed(oneTable.serviceCpuPerThousandWrites, 1) << " | "
      << fixed(oneTable.postgresCpuPerThousandWrites, 1) << " | "
      << fixed(100 * oneTable.machineBusyWhileWriting, 0) << " % | | | |\n";
  return out.str();
}

// The server on database (a file, or a PostgreSQL URI) as it is given.
std::unique_ptr<ServerProcess> serviceOn(const std::string& program, const std::string& database) {
  ServerProcess::Options options;
  options.executable = program;
  options.database = database;
  options.onTestStore = false;
  return std::make_unique<ServerProcess>(options);
}

// A fresh database of the given name; its URI.
std::string freshDatabase(const Options& options, const std::string& name) {
  testing::recreateDatabase(options.postgres, name);
  return testing::withDatabase(options.postgres, name);
}

Figures measureInstances(const Options& options, int instances, bool oneTable) {
  const std::string uri =
      freshDatabase(options, "b8_" + std::to_string(instances) + (oneTable ? "_one" : ""));
  Services services;
  for (int i = 0; i < instances; ++i) services.push_back(serviceOn(options.server, uri));
  const std::string name = "PostgreSQL, " + std::to_string(instances) + " instance" +
                           (instances > 1 ? "s" : "") + (oneTable ? ", all writers on one table" : "");
  return measure(name, services, options, uri, oneTable);
}

double measureRaw(const Options& options, int clients) {
  const std::string uri = freshDatabase(options, "b8_raw" + std::to_string(clients));
  createRawRowTable(uri);
  return rawPostgresRowsPerSecond(uri, clients, options.batches);
}

// One round: every configuration once, each on a fresh store, the raw
// limit between the service's configurations.
std::vector<Figures> runRound(const Options& options, RawLimit& limit) {
  std::vector<Figures> all;
  {
    TemporaryDirectory scratch;
    Services services;
    services.push_back(serviceOn(options.server, scratch.file("b8.db")));
    all.push_back(measure("SQLite, 1 instance", services, options, ""));
  }
  limit.sixteen = measureRaw(options, 16);
  all.push_back(measureInstances(options, 1, false));
  all.push_back(measureInstances(options, 2, false));
  limit.eight = measureRaw(options, 8);
  all.push_back(measureInstances(options, 4, false));
  all.push_back(measureInstances(options, 4, true));
  return all;
}

// Each figure's median over the rounds: the machine is shared, and one
// disturbed round should not make the figure.
Figures median(const std::vector<Figures>& rounds) {
  Figures result = rounds.front();
  auto pick = [&](double Figures::*member) {
    std::vector<double> values;
    for (const Figures& round : rounds) values.push_back(round.*member);
    std::sort(values.begin(), values.end());
    result.*member = values[values.size() / 2];
  };
  for (double Figures::*member :
       {&Figures::writeRowsPerSecond, &Figures::scanRowsPerSecond,
        &Figures::serviceCpuPerThousandWrites, &Figures::machineBusyWhileWriting,
        &Figures::postgresCpuPerThousandWrites, &Figures::oneWriterRowsPerSecond}) {
    pick(member);
  }
  result.lowestWrites = result.highestWrites = rounds.front().writeRowsPerSecond;
  for (const Figures& round : rounds) {
    result.lowestWrites = std::min(result.lowestWrites, round.writeRowsPerSecond);
    result.highestWrites = std::max(result.highestWrites, round.writeRowsPerSecond);
  }
  return result;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::vector<std::vector<Figures>> byConfiguration;
  std::vector<double> eights, sixteens;
  for (int round = 0; round < options.rounds; ++round) {
    RawLimit limit;
    const std::vector<Figures> figures = runRound(options, limit);
    eights.push_back(limit.eight);
    sixteens.push_back(limit.sixteen);
    byConfiguration.resize(figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) byConfiguration[i].push_back(figures[i]);
    std::cerr << "b8: round " << round + 1 << " of " << options.rounds << " done" << std::endl;
  }
  std::vector<Figures> all;
  for (const std::vector<Figures>& rounds : byConfiguration) all.push_back(median(rounds));
  const RawLimit limit{medianOf(eights), medianOf(sixteens)};
  const RawLimit lowest{*std::min_element(eights.begin(), eights.end()),
                        *std::min_element(sixteens.begin(), sixteens.end())};
  const RawLimit highest{*std::max_element(eights.begin(), eights.end()),
                         *std::max_element(sixteens.begin(), sixteens.end())};
  const std::string text = report(all, limit, lowest, highest, options);
  std::cout << text;
  if (!options.report.empty()) std::ofstream(options.report) << text;
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace vela

int main(int argc, char** argv) {
  try {
    return vela::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "vela-bench-scaleout: " << error.what() << std::endl;
    return 1;
  }
}
