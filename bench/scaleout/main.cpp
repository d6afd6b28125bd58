// B8: the service scaled out. addRows batches of 1,000 rows and filtered
// scans through 1, 2 and 4 velatable-server instances on one PostgreSQL,
// beside one instance on SQLite, in the same run with the same clients:
// writers on tables of their own, spread round-robin over the instances;
// readers scanning page 0 x 1,000 of a 10,000-row partition with a filter
// that half the rows pass.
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

#include "ProcessUsage.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestStore.h"
#include "engine/Fixed.h"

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

// With the defaults one configuration takes 16 x 12 batches, or 192,000 rows, in the shared write
// phase. The writers count also sets the number of scanning clients.
struct Options {
  std::string server;
  std::string postgres;
  std::string report;
  int batches = 12;
  int writers = 16;
  int scans = 40;
  int rounds = 3;
};

// Reads the arguments as pairs of name and value. A value that is no number makes std::stoi throw,
// which ends the program through main. Rounds are raised to at least 1 because median reads the
// first round without asking whether there is one.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--server") options.server = value;
    else if (name == "--postgres") options.postgres = value;
    else if (name == "--report") options.report = value;
    else if (name == "--batches") options.batches = std::stoi(value);
    else if (name == "--writers") options.writers = std::stoi(value);
    else if (name == "--scans") options.scans = std::stoi(value);
    else if (name == "--rounds") options.rounds = std::max(1, std::stoi(value));
    else throw std::runtime_error("unknown option " + name);
  }
  if (options.server.empty() || options.postgres.empty()) {
    throw std::runtime_error("usage: vela-bench-scaleout --server PATH --postgres URI");
  }
  return options;
}

// One typed field as JSON. The value is put in unescaped, so callers may pass only text without
// quotes, backslashes or control characters.
std::string field(const char* name, int type, const std::string& value) {
  return "{\"name\":\"" + std::string(name) + "\",\"type\":" + std::to_string(type) +
         ",\"value\":\"" + value + "\"}";
}

// 1,000 rows of four typed fields; "n" runs 0..99.
std::string batchBody(const std::string& partition, int batch) {
  std::string body = "{\"owner\":\"bench\",\"rows\":[";
  for (int r = 0; r < 1000; ++r) {
    if (r) body += ',';
    // The key holds batch and row number, such as "k3-17", so batches of different numbers never
    // share a key within a partition. The same number gives the same keys again, which is why each
    // writer has its own table.
    body += "{\"partition\":\"" + partition + "\",\"rowKey\":\"k" + std::to_string(batch) + "-" +
            std::to_string(r) + "\",\"etag\":\"\",\"fields\":[" + field("name", 0, "person " + std::to_string(r)) +
            "," + field("n", 1, std::to_string(r % 100)) + "," +
            field("score", 2, std::to_string(r) + ".5") + "," +
            field("active", 3, r % 2 ? "true" : "false") + "]}";
  }
  return body + "]}";
}

// Matches the rows batchBody writes: n is r % 100, so 50 of every 100 rows pass. Of the 10,000
// rows in partition "s" that makes 5,000, more than enough to fill a page of 1,000.
const char kScanBody[] =
    "{\"filterConditionList\":{\"condition\":\"MUST_PASS_ALL\",\"fieldFilters\":[{\"compareOp\":"
    "\"GREATER_OR_EQUAL\",\"field\":{\"name\":\"n\",\"type\":1,\"value\":\"50\"}}]},"
    "\"owner\":\"bench\",\"page\":0,\"pageSize\":1000,\"partition\":\"s\"}";

// Busy and total time of every processor so far (/proc/stat, in ticks).
struct MachineTime {
  double busy = 0, total = 0;
};

// Reads the first line of /proc/stat, which sums all processors. Only its first eight numbers are
// taken, since the guest times after them are already contained in user and nice. The values count
// up from boot, so only the difference of two readings says anything.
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
  // pg_stat_activity lists the whole server's processes, not just those of this database, and the
  // one serving this query is among them. Without a usable answer the sum stays 0. The result and
  // the connection are released either way, as libpq asks even after a failed connect.
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    for (int row = 0; row < PQntuples(result); ++row) {
      seconds += testing::cpuSeconds(std::atoi(PQgetvalue(result, row, 0)));
    }
  }
  PQclear(result);
  PQfinish(connection);
  return seconds;
}

// The results of one configuration in one round, or their medians. A new figure must also be added
// to the list in median, otherwise the report would show its value from the first round.
struct Figures {
  std::string name;
  double writeRowsPerSecond = 0;
  double scanRowsPerSecond = 0;
  double serviceCpuPerThousandWrites = 0;  // ms of every instance's CPU per 1,000 rows written
  double machineBusyWhileWriting = 0;      // share of all processors' time, 0..1
  double postgresCpuPerThousandWrites = 0;  // ms; none for SQLite
  double oneWriterRowsPerSecond = 0;        // one client alone, on the first instance
};

// Runs count threads, thread i on addresses[i % size], and returns the
// seconds from the first start to the last end.
template <typename Work>
double timedThreads(int count, const std::vector<std::string>& addresses, Work work) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // The index is captured by value because the loop goes on changing i while the thread starts.
    // The work object is shared by reference, so it has to bear being called from all threads at
    // once.
    threads.emplace_back([&, i] {
      try {
        // With 16 threads and 4 addresses, threads 0, 4, 8 and 12 share the first instance, and
        // each instance gets 4. The connection is opened inside the thread, so connecting counts
        // towards the measured time.
        RawClient client(addresses[static_cast<std::size_t>(i) % addresses.size()]);
        work(client, i);
      } catch (const std::exception& error) {
        std::cerr << "b8: " << error.what() << std::endl;
        // Exceptions must not leave a thread, so they are counted here. The check waits until
        // every thread has been joined, because destroying a thread that is still joinable ends
        // the process.
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failures) throw std::runtime_error("requests failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// postgres: the database's URI, empty for SQLite.
Figures measure(const std::string& name, const Services& services,
                const Options& options, const std::string& postgres) {
  std::vector<std::string> addresses;
  for (const auto& service : services) addresses.push_back(service->url());
  RawClient setup(addresses[0]);
  // All set-up goes through the first instance and before any clock or CPU reading. The owner in
  // these targets is the same one that batchBody and kScanBody name.
  setup.call("POST", "/thirdtable/namespace/b8?owner=bench", "null");
  for (int w = 0; w < options.writers; ++w) {
    setup.call("POST", "/thirdtable/table/b8/t" + std::to_string(w) + "?owner=bench", "null");
  }
  setup.call("POST", "/thirdtable/table/b8/scan?owner=bench", "null");
  setup.call("POST", "/thirdtable/table/b8/alone?owner=bench", "null");
  // Ten batches with numbers 0 to 9 give the 10,000 distinct rows of partition "s" that the scans
  // read later.
  for (int b = 0; b < 10; ++b) setup.call("POST", "/thirdtable/table/b8/scan/row/batch", batchBody("s", b));

  Figures figures;
  figures.name = name;
  // The bodies are made before the clock starts.
  std::vector<std::vector<std::string>> bodies(static_cast<std::size_t>(options.writers));
  for (int w = 0; w < options.writers; ++w) {
    for (int b = 0; b < options.batches; ++b) bodies[w].push_back(batchBody("p", b));
  }
  // The readings are nested: service CPU and PostgreSQL CPU first, the machine's time last, then
  // the same in reverse after the writes. This keeps the PostgreSQL queries and process readings
  // out of the machine's busy share, which should cover little more than the writes.
  double cpuBefore = 0;
  for (const auto& service : services) cpuBefore += testing::cpuSeconds(service->pid());
  const double postgresBefore = postgres.empty() ? 0 : postgresCpuSeconds(postgres);
  const MachineTime machineBefore = machineTime();
  const double writeSeconds = timedThreads(options.writers, addresses, [&](RawClient& client, int w) {
    const std::string target = "/thirdtable/table/b8/t" + std::to_string(w) + "/row/batch";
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
  // CPU seconds become milliseconds and are divided by the thousands of rows. For example, 9.6 CPU
  // seconds over 192,000 rows are 9,600 ms / 192 = 50 ms per 1,000 rows.
  figures.serviceCpuPerThousandWrites = (cpuAfter - cpuBefore) * 1000.0 / (rowsWritten / 1000.0);
  figures.postgresCpuPerThousandWrites =
      (postgresAfter - postgresBefore) * 1000.0 / (rowsWritten / 1000.0);

  // Runs after the CPU readings, so its cost is not charged to the shared writes. A single thread
  // has index 0 and therefore uses the first instance. The bodies of writer 0 can be sent again
  // because they go into a table that is still empty.
  const double aloneSeconds = timedThreads(1, addresses, [&](RawClient& client, int) {
    for (const std::string& body : bodies[0]) client.call("POST", "/thirdtable/table/b8/alone/row/batch", body);
  });
  figures.oneWriterRowsPerSecond = 1000.0 * options.batches / aloneSeconds;

  std::atomic<int64_t> rowsRead{0};
  const double scanSeconds = timedThreads(options.writers, addresses, [&](RawClient& client, int) {
    for (int s = 0; s < options.scans; ++s) {
      const std::string answer = client.call("POST", "/thirdtable/table/b8/scan/data", kScanBody);
      int64_t rows = 0;
      // Counts rows by the quoted key name instead of parsing the JSON, which keeps the client's
      // own work small. The names and values written by batchBody contain no such text, so each
      // hit is one row.
      for (std::size_t at = answer.find("\"rowKey\""); at != std::string::npos;
           at = answer.find("\"rowKey\"", at + 1)) {
        ++rows;
      }
      // A short page would mean less work per scan and make the rate incomparable, so the run is
      // stopped instead.
      if (rows != 1000) throw std::runtime_error("a scan page held " + std::to_string(rows) + " rows");
      rowsRead += rows;
    }
  });
  // The rate counts the rows returned, not the rows the filter had to look at.
  figures.scanRowsPerSecond = static_cast<double>(rowsRead) / scanSeconds;
  return figures;
}

std::string thousands(double value) { return fixed(value / 1000.0, 1) + "k"; }

// Depends on the order in which runRound adds configurations: SQLite first, then PostgreSQL with
// one instance, and the largest number of instances last. The ratios divide by the first two
// entries, so changing that order would change what the columns mean without any error.
std::string report(const std::vector<Figures>& all, const Options& options) {
  const Figures& sqlite = all[0];
  const Figures& one = all[1];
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
         "a file (WAL, synchronous=FULL). Each figure is the median of " << options.rounds
      << " rounds, each configuration on a fresh store every round. Service CPU is the sum over the instances; machine busy "
         "is the share of all " << std::thread::hardware_concurrency()
      << " processors' time spent outside idle (clients, instances and PostgreSQL together).\n\n"
      << "| configuration | addRows rows/s | vs 1 PG instance | vs SQLite | one writer alone: rows/s | vs SQLite | service CPU ms / 1,000 rows written | PostgreSQL CPU ms / 1,000 rows written | machine busy while writing | filtered scan rows/s | vs 1 PG instance | vs SQLite |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  // The two reference configurations are printed as rows too, so each shows 1 against itself. A
  // PostgreSQL CPU of 0, as for SQLite, appears as a dash.
  for (const Figures& f : all) {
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
  // The last entry is taken as the 4-instance one. If one instance writes 40,000 rows/s, four must
  // reach 100,000 to meet the target; hitting the limit exactly counts as met. A missed target
  // only changes the text, not the exit status.
  const Figures& four = all.back();
  out << "\nTargets: 4 instances >= 2.5x one on writes: "
      << fixed(four.writeRowsPerSecond / one.writeRowsPerSecond, 2) << "x ("
      << (four.writeRowsPerSecond >= 2.5 * one.writeRowsPerSecond ? "met" : "missed")
      << "); one PostgreSQL instance >= 0.5x SQLite on writes: "
      << fixed(one.writeRowsPerSecond / sqlite.writeRowsPerSecond, 2) << "x ("
      << (one.writeRowsPerSecond >= 0.5 * sqlite.writeRowsPerSecond ? "met" : "missed") << ").\n";
  if (four.writeRowsPerSecond < 2.5 * one.writeRowsPerSecond) {
    // What the columns above show, said once where the target is missed.
    out << "\nWhere the scale-out target is missed: the instances add service CPU (JSON, "
           "validation, HTTP), but every batch also costs the one shared PostgreSQL "
        << fixed(four.postgresCpuPerThousandWrites, 1)
        << " ms of CPU per 1,000 rows at 4 instances (" << fixed(one.postgresCpuPerThousandWrites, 1)
        << " ms at one), about as much as the service's own " << fixed(four.serviceCpuPerThousandWrites, 1)
        << " ms, and all commits go through its single WAL. More instances move the bottleneck to "
           "the database, which this benchmark runs on the same machine as the instances and the "
           "clients; the machine was "
        << fixed(100 * four.machineBusyWhileWriting, 0)
        << " % busy during the 4-instance writes (other work on the machine included). Scaling "
           "further needs the database on hardware of its own, or a sharded PostgreSQL-compatible "
           "server (see docs/deployment.md).\n";
  }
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

// One round: every configuration once, each on a fresh store.
std::vector<Figures> runRound(const Options& options) {
  std::vector<Figures> all;
  {
    // The directory is declared before the services, so it is destroyed after them and the
    // database file's folder outlives the server objects using it.
    TemporaryDirectory scratch;
    Services services;
    services.push_back(serviceOn(options.server, scratch.file("b8.db")));
    all.push_back(measure("SQLite, 1 instance", services, options, ""));
  }
  for (int instances : {1, 2, 4}) {
    const std::string name = "b8_" + std::to_string(instances);
    // The names b8_1, b8_2 and b8_4 come back in each round, so the database is made anew before
    // any instance opens it. All instances of a configuration then get the same URI.
    testing::recreateDatabase(options.postgres, name);
    const std::string uri = testing::withDatabase(options.postgres, name);
    // Local to the loop body, so the instances of one configuration are gone from here before the
    // next one is set up.
    Services services;
    for (int i = 0; i < instances; ++i) services.push_back(serviceOn(options.server, uri));
    all.push_back(measure("PostgreSQL, " + std::to_string(instances) + " instance" +
                              (instances > 1 ? "s" : ""),
                          services, options, uri));
  }
  return all;
}

// Each figure's median over the rounds: the machine is shared, and one
// disturbed round should not make the figure.
Figures median(const std::vector<Figures>& rounds) {
  // Starts as a copy of the first round to carry over the name; the figures are then overwritten
  // one by one.
  Figures result = rounds.front();
  auto pick = [&](double Figures::*member) {
    std::vector<double> values;
    for (const Figures& round : rounds) values.push_back(round.*member);
    std::sort(values.begin(), values.end());
    // With 3 rounds this is index 1, the middle value; with an even number, such as 4, it is index
    // 2, the upper of the two middle values. Each figure is picked on its own, so one result may
    // combine values from different rounds.
    result.*member = values[values.size() / 2];
  };
  for (double Figures::*member :
       {&Figures::writeRowsPerSecond, &Figures::scanRowsPerSecond,
        &Figures::serviceCpuPerThousandWrites, &Figures::machineBusyWhileWriting,
        &Figures::postgresCpuPerThousandWrites, &Figures::oneWriterRowsPerSecond}) {
    pick(member);
  }
  return result;
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::vector<std::vector<Figures>> byConfiguration;
  // Whole rounds are repeated rather than each configuration several times in a row, so a slow
  // spell of the machine is spread over the configurations. Results are regrouped as
  // byConfiguration[configuration][round]. The resize has an effect only in the first round, since
  // runRound returns the same number of entries each time.
  for (int round = 0; round < options.rounds; ++round) {
    const std::vector<Figures> figures = runRound(options);
    byConfiguration.resize(figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) byConfiguration[i].push_back(figures[i]);
    // Progress goes to standard error, so standard output holds nothing but the Markdown section.
    std::cerr << "b8: round " << round + 1 << " of " << options.rounds << " done" << std::endl;
  }
  std::vector<Figures> all;
  for (const std::vector<Figures>& rounds : byConfiguration) all.push_back(median(rounds));
  const std::string text = report(all, options);
  std::cout << text;
  if (!options.report.empty()) std::ofstream(options.report) << text;
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace vela

// Errors from parsing, set-up or a failed request in any round end up here, with status 1 and
// without a report, because the report is built only after the last round.
int main(int argc, char** argv) {
  try {
    return vela::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "vela-bench-scaleout: " << error.what() << std::endl;
    return 1;
  }
}
