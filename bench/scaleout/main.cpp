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
//                       [--only writes]
//
// URI names a database on a server where the benchmark may create more
// (one fresh database per configuration and round). Every figure is the
// median over the rounds. Prints the results as a Markdown section, also
// written to FILE.
#include <libpq-fe.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
#include "storage/postgres/WriterBudget.h"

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
  int batches = 40;
  int writers = 16;
  int scans = 40;
  int rounds = 3;
  // --only writes: PostgreSQL with 1 and 4 instances against the raw runs,
  // writes only (no SQLite, no lone writer, no scans).
  bool writesOnly = false;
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
                    {"--only",
                     [&](const std::string& v) {
                       if (v != "writes") throw std::runtime_error("--only takes writes");
                       options.writesOnly = true;
                     }},
                });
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

// Busy and total time so far of the processors this process may run on
// (/proc/stat, in ticks): a run pinned with taskset counts only its own.
struct MachineTime {
  double busy = 0, total = 0;
};

MachineTime machineTime() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::ifstream stat("/proc/stat");
  MachineTime time;
  std::string line;
  while (std::getline(stat, line)) {
    int cpu = -1;
    if (std::sscanf(line.c_str(), "cpu%d", &cpu) != 1 || cpu < 0 || !CPU_ISSET(cpu, &allowed)) continue;
    std::istringstream fields(line.substr(line.find(' ')));
    double value;
    for (int i = 0; i < 8 && fields >> value; ++i) {
      time.total += value;
      if (i != 3 && i != 4) time.busy += value;  // idle and iowait are not busy
    }
  }
  return time;
}

int allowedProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  return CPU_COUNT(&allowed);
}

std::string loadAverage() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  return fixed(load[0], 1) + " " + fixed(load[1], 1) + " " + fixed(load[2], 1);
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

struct Figures {
  std::string name;
  double writeRowsPerSecond = 0;
  double scanRowsPerSecond = 0;
  double serviceCpuPerThousandWrites = 0;  // ms of every instance's CPU per 1,000 rows written
  double machineBusyWhileWriting = 0;      // share of all processors' time, 0..1
  double postgresCpuPerThousandWrites = 0;  // ms; none for SQLite
  double clientCpuPerThousandWrites = 0;    // ms of this program's CPU: the HTTP writers
  double oneWriterRowsPerSecond = 0;        // one client alone, on the first instance
  double lowestWrites = 0, highestWrites = 0;  // writeRowsPerSecond's range over the rounds
};

// The raw runs of one round: every form at every client count, each on a
// fresh database. The limit is their peak, the strongest plain use.
const std::vector<int>& rawClientCounts() {
  static const std::vector<int> counts{4, 8, 16};
  return counts;
}

struct RawRun {
  RawForm form;
  int clients;
  RawFigures figures;
};

double peakOf(const std::vector<RawRun>& runs) {
  double peak = 0;
  for (const RawRun& run : runs) peak = std::max(peak, run.figures.rowsPerSecond);
  return peak;
}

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
  if (!postgres.empty() && services.size() > 1) {
    // Instances started together each count the others first at start, the
    // later ones seeing more, and share the writing connections evenly only
    // from their next count (WriterBudget): the clock starts after a write
    // to each that is past it, so a short run measures the steady state.
    std::this_thread::sleep_for(server::pg::WriterBudget::kRecount + std::chrono::milliseconds(500));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      RawClient(addresses[i]).call("POST", "/thirdtable/table/b8/alone/row/batch",
                                   batchBody("warm" + std::to_string(i), 0));
    }
  }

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
  const double clientBefore = testing::cpuSeconds(getpid());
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
  const double clientAfter = testing::cpuSeconds(getpid());
  double cpuAfter = 0;
  for (const auto& service : services) cpuAfter += testing::cpuSeconds(service->pid());
  const double rowsWritten = 1000.0 * options.writers * options.batches;
  figures.writeRowsPerSecond = rowsWritten / writeSeconds;
  figures.serviceCpuPerThousandWrites = (cpuAfter - cpuBefore) * 1000.0 / (rowsWritten / 1000.0);
  figures.clientCpuPerThousandWrites = (clientAfter - clientBefore) * 1000.0 / (rowsWritten / 1000.0);
  figures.postgresCpuPerThousandWrites =
      (postgresAfter - postgresBefore) * 1000.0 / (rowsWritten / 1000.0);
  if (oneTable || options.writesOnly) return figures;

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

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// "min/median/max" of per-round values.
std::string spread(std::vector<double> values, int digits = 2) {
  std::sort(values.begin(), values.end());
  return fixed(values.front(), digits) + "/" + fixed(values[values.size() / 2], digits) + "/" +
         fixed(values.back(), digits);
}

// What one run compares: a store with its instances. instances 0 is SQLite,
// one instance on a file.
struct Configuration {
  std::string name;
  int instances;
  bool oneTable;
};

std::vector<Configuration> configurations(const Options& options) {
  if (options.writesOnly) {
    return {{"PostgreSQL, 1 instance", 1, false}, {"PostgreSQL, 4 instances", 4, false}};
  }
  return {{"SQLite, 1 instance", 0, false},
          {"PostgreSQL, 1 instance", 1, false},
          {"PostgreSQL, 2 instances", 2, false},
          {"PostgreSQL, 4 instances", 4, false},
          {"PostgreSQL, 4 instances, all writers on one table", 4, true}};
}

// Every round's figures, by configuration and by raw run.
struct Rounds {
  std::vector<std::vector<Figures>> byConfiguration;  // [configuration][round]
  std::vector<std::vector<RawRun>> raw;               // [round][run]
  double peak(std::size_t round) const { return peakOf(raw[round]); }
  // The configuration's rows/s over round's raw peak, one per round.
  std::vector<double> ratiosToPeak(std::size_t configuration) const {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < raw.size(); ++r) {
      ratios.push_back(byConfiguration[configuration][r].writeRowsPerSecond / peak(r));
    }
    return ratios;
  }
  std::vector<double> ratiosTo(std::size_t configuration, std::size_t other) const {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < raw.size(); ++r) {
      ratios.push_back(byConfiguration[configuration][r].writeRowsPerSecond /
                       byConfiguration[other][r].writeRowsPerSecond);
    }
    return ratios;
  }
};

// Each figure's median over the rounds: the machine is shared, and one
// disturbed round should not make the figure.
Figures median(const std::vector<Figures>& rounds) {
  Figures result = rounds.front();
  auto pick = [&](double Figures::*member) {
    std::vector<double> values;
    for (const Figures& round : rounds) values.push_back(round.*member);
    result.*member = medianOf(values);
  };
  for (double Figures::*member :
       {&Figures::writeRowsPerSecond, &Figures::scanRowsPerSecond,
        &Figures::serviceCpuPerThousandWrites, &Figures::machineBusyWhileWriting,
        &Figures::postgresCpuPerThousandWrites, &Figures::oneWriterRowsPerSecond,
        &Figures::clientCpuPerThousandWrites}) {
    pick(member);
  }
  result.lowestWrites = result.highestWrites = rounds.front().writeRowsPerSecond;
  for (const Figures& round : rounds) {
    result.lowestWrites = std::min(result.lowestWrites, round.writeRowsPerSecond);
    result.highestWrites = std::max(result.highestWrites, round.writeRowsPerSecond);
  }
  return result;
}

std::string report(const std::vector<Configuration>& configs, const Rounds& rounds,
                   const Options& options, const std::string& loadBefore,
                   const std::string& loadAfter) {
  std::vector<Figures> all;
  for (const std::vector<Figures>& byRound : rounds.byConfiguration) all.push_back(median(byRound));
  auto indexOf = [&](int instances, bool oneTable) -> int {
    for (std::size_t i = 0; i < configs.size(); ++i) {
      if (configs[i].instances == instances && configs[i].oneTable == oneTable) return static_cast<int>(i);
    }
    return -1;
  };
  const int sqlite = indexOf(0, false), one = indexOf(1, false), four = indexOf(4, false),
            oneTable = indexOf(4, true);
  std::vector<double> peaks;
  for (std::size_t r = 0; r < rounds.raw.size(); ++r) peaks.push_back(rounds.peak(r));
  const double peak = medianOf(peaks);

  std::ostringstream out;
  out << "## B8: many instances on one PostgreSQL\n\n"
      << "`vela-bench-scaleout` (`bench/scaleout/`) drives `velatable-server` with raw keep-alive "
         "HTTP clients: " << options.writers << " writers, each on a table of its own, send "
      << options.batches << " `addRows` batches of 1,000 rows (four typed fields)";
  if (!options.writesOnly) {
    out << ", then one writer alone sends as many to the first instance; then " << options.writers
        << " readers each scan page 0 x 1,000 of a 10,000-row partition " << options.scans
        << " times with the filter `n >= 50`";
  }
  out << ". Clients are spread round-robin over the instances; each PostgreSQL configuration "
         "gets a fresh database on one PostgreSQL 15 (scripts/pg: Unix socket, fsync and "
         "synchronous_commit on).";
  if (sqlite >= 0) out << " SQLite is one instance on a file (WAL, synchronous=FULL).";
  out << " The limit is raw PostgreSQL's peak in the same round: raw libpq clients on kept "
         "connections writing the same rows into a table of the service's columns and key, "
         "each form at 4, 8 and 16 clients on a fresh database (table below), the best of them. "
      << options.rounds << " rounds; in each every configuration and raw run once, in an order "
         "that rotates from round to round; ratios are taken within a round (min/median/max "
         "over the rounds), rows/s are medians. Service CPU is the sum over the instances; busy "
         "is the share of the " << allowedProcessors()
      << " processors this run may use spent outside idle (clients, instances and PostgreSQL "
         "together). Load average (1, 5, 15 min) at the start " << loadBefore << ", at the end "
      << loadAfter << ".\n\n"
      << "| measure | service rows/s | range over rounds | limit | limit rows/s | ratio min/median/max | target | |\n"
      << "|---|---:|---:|---|---:|---:|---|---|\n";
  auto line = [&](const std::string& measure, const Figures& f, const std::string& limitName,
                  double limitRate, const std::vector<double>& ratios, double target, bool alsoMet) {
    const double ratio = medianOf(ratios);
    out << "| " << measure << " | " << thousands(f.writeRowsPerSecond) << " | "
        << thousands(f.lowestWrites) << "–" << thousands(f.highestWrites) << " | " << limitName
        << " | " << thousands(limitRate) << " | " << spread(ratios) << " | ≥ " << fixed(target, 1)
        << " | " << (ratio >= target && alsoMet ? "met" : "**missed**") << " |\n";
  };
  const std::string rawName = "raw PostgreSQL's peak";
  for (std::size_t i = 0; i < configs.size(); ++i) {
    if (configs[i].instances == 0 || configs[i].oneTable) continue;
    const bool notBelowOne =
        static_cast<int>(i) == one || medianOf(rounds.ratiosTo(i, static_cast<std::size_t>(one))) >= 0.95;
    line("PostgreSQL, " + std::to_string(options.writers) + " writers on their own tables, " +
             configs[i].name.substr(std::string("PostgreSQL, ").size()),
         all[i], rawName, peak, rounds.ratiosToPeak(i), 0.9, notBelowOne);
  }
  if (oneTable >= 0) {
    line(std::to_string(options.writers) + " writers on ONE table, 4 instances", all[oneTable],
         "the same writers on their own tables, 4 instances", all[four].writeRowsPerSecond,
         rounds.ratiosTo(oneTable, four), 0.7, true);
  }
  if (sqlite >= 0) {
    line("PostgreSQL, 1 instance, against SQLite", all[one], "SQLite, 1 instance",
         all[sqlite].writeRowsPerSecond, rounds.ratiosTo(one, sqlite), 0.5, true);
  }

  // The raw runs: each form at each client count, medians over the rounds.
  out << "\n| raw PostgreSQL | clients | rows/s | range over rounds | of the round's peak "
         "(median) | PostgreSQL CPU ms / 1,000 rows | client CPU ms / 1,000 rows |\n|---|---:|---:|---:|---:|---:|---:|\n";
  const std::size_t runs = rounds.raw.front().size();
  double peakCpu = 0, peakClientCpu = 0, peakRate = 0;
  for (std::size_t k = 0; k < runs; ++k) {
    std::vector<double> rates, shares, cpu, clientCpu;
    for (std::size_t r = 0; r < rounds.raw.size(); ++r) {
      const RawRun& run = rounds.raw[r][k];
      rates.push_back(run.figures.rowsPerSecond);
      shares.push_back(run.figures.rowsPerSecond / rounds.peak(r));
      cpu.push_back(run.figures.postgresCpuSeconds * 1e6 /
                    (1000.0 * run.clients * options.batches));
      clientCpu.push_back(run.figures.clientCpuSeconds * 1e6 /
                          (1000.0 * run.clients * options.batches));
    }
    const RawRun& first = rounds.raw.front()[k];
    if (medianOf(rates) > peakRate) {
      peakRate = medianOf(rates);
      peakCpu = medianOf(cpu);
      peakClientCpu = medianOf(clientCpu);
    }
    out << "| " << nameOf(first.form) << " | " << first.clients << " | "
        << thousands(medianOf(rates)) << " | " << thousands(*std::min_element(rates.begin(), rates.end()))
        << "–" << thousands(*std::max_element(rates.begin(), rates.end())) << " | "
        << fixed(medianOf(shares), 2) << " | " << fixed(medianOf(cpu), 1) << " | "
        << fixed(medianOf(clientCpu), 2) << " |\n";
  }

  // The cause of each missed line, from the figures of the wide table below.
  std::ostringstream causes;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    if (configs[i].instances == 0 || configs[i].oneTable) continue;
    const Figures& f = all[i];
    if (medianOf(rounds.ratiosToPeak(i)) >= 0.9) continue;
    causes << "- " << f.name << ": " << fixed(medianOf(rounds.ratiosToPeak(i)), 2)
           << "× raw PostgreSQL's peak. The processors were " << fixed(100 * f.machineBusyWhileWriting, 0)
           << " % busy while writing (clients, instances, PostgreSQL and other work together); "
              "every 1,000 rows cost the instances "
           << fixed(f.serviceCpuPerThousandWrites, 1) << " ms of CPU (HTTP, JSON, checks) and "
           << "PostgreSQL " << fixed(f.postgresCpuPerThousandWrites, 1) << " ms and the HTTP writers "
           << fixed(f.clientCpuPerThousandWrites, 1) << " ms, against PostgreSQL's "
           << fixed(peakCpu, 1) << " ms and the raw clients' " << fixed(peakClientCpu, 1)
           << " ms for the raw peak's rows: on one machine the instances' and their clients' time "
              "is taken from PostgreSQL.\n";
  }
  if (*std::max_element(peaks.begin(), peaks.end()) > 2 * *std::min_element(peaks.begin(), peaks.end())) {
    causes << "- Raw PostgreSQL's peak moved more than 2x between rounds: the machine is shared "
              "with other work.\n";
  }
  if (!causes.str().empty()) out << "\nWhere a target is missed:\n\n" << causes.str();
  out << "\n";
  if (configs.size() > 2) {
    out << "2 and 4 instances must also stay at or above one instance (within 5 %).\n\n";
  }
  const bool withSqlite = sqlite >= 0;
  out << "| configuration | addRows rows/s | vs 1 PG instance |"
      << (withSqlite ? " vs SQLite | one writer alone: rows/s | vs SQLite |" : "")
      << " service CPU ms / 1,000 rows written | PostgreSQL CPU ms / 1,000 rows written | HTTP "
         "writers' CPU ms / 1,000 rows | busy while writing |"
      << (withSqlite ? " filtered scan rows/s | vs 1 PG instance | vs SQLite |" : "") << "\n|---|---:|---:|"
      << (withSqlite ? "---:|---:|---:|" : "") << "---:|---:|---:|---:|" << (withSqlite ? "---:|---:|---:|" : "")
      << "\n";
  for (std::size_t i = 0; i < configs.size(); ++i) {
    const Figures& f = all[i];
    const bool full = withSqlite && !configs[i].oneTable;
    out << "| " << f.name << " | " << thousands(f.writeRowsPerSecond) << " | "
        << spread(rounds.ratiosTo(i, static_cast<std::size_t>(one))) << " |";
    if (withSqlite) {
      out << " " << fixed(f.writeRowsPerSecond / all[sqlite].writeRowsPerSecond, 2) << " | ";
      if (full) {
        out << thousands(f.oneWriterRowsPerSecond) << " | "
            << fixed(f.oneWriterRowsPerSecond / all[sqlite].oneWriterRowsPerSecond, 2) << " |";
      } else {
        out << " | |";
      }
    }
    out << " " << fixed(f.serviceCpuPerThousandWrites, 1) << " | "
        << (f.postgresCpuPerThousandWrites > 0 ? fixed(f.postgresCpuPerThousandWrites, 1) : "—")
        << " | " << fixed(f.clientCpuPerThousandWrites, 1) << " | "
        << fixed(100 * f.machineBusyWhileWriting, 0) << " % |";
    if (withSqlite) {
      if (full) {
        out << " " << thousands(f.scanRowsPerSecond) << " | "
            << fixed(f.scanRowsPerSecond / all[one].scanRowsPerSecond, 2) << " | "
            << fixed(f.scanRowsPerSecond / all[sqlite].scanRowsPerSecond, 2) << " |";
      } else {
        out << " | | |";
      }
    }
    out << "\n";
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

// A fresh database of the given name; its URI.
std::string freshDatabase(const Options& options, const std::string& name) {
  testing::recreateDatabase(options.postgres, name);
  return testing::withDatabase(options.postgres, name);
}

Figures measureConfiguration(const Options& options, const Configuration& config) {
  if (config.instances == 0) {
    TemporaryDirectory scratch;
    Services services;
    services.push_back(serviceOn(options.server, scratch.file("b8.db")));
    return measure(config.name, services, options, "");
  }
  const std::string uri = freshDatabase(
      options, "b8_" + std::to_string(config.instances) + (config.oneTable ? "_one" : ""));
  Services services;
  for (int i = 0; i < config.instances; ++i) services.push_back(serviceOn(options.server, uri));
  return measure(config.name, services, options, uri, config.oneTable);
}

RawFigures measureRaw(const Options& options, RawForm form, int clients) {
  const std::string uri = freshDatabase(options, "b8_raw");
  createRawRowTable(uri);
  return rawPostgresWrites(uri, clients, options.batches, form,
                           [&] { return postgresCpuSeconds(uri); });
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const std::string loadBefore = loadAverage();
  const std::vector<Configuration> configs = configurations(options);
  std::vector<RawRun> rawRuns;
  for (RawForm form : rawForms()) {
    for (int clients : rawClientCounts()) rawRuns.push_back({form, clients, {}});
  }
  // One step of a round: a configuration (index below configs.size()) or a
  // raw run; the raw runs are spread between the configurations.
  std::vector<std::size_t> steps;
  const std::size_t between = (rawRuns.size() + configs.size() - 1) / configs.size();
  for (std::size_t c = 0, r = 0; c < configs.size() || r < rawRuns.size();) {
    if (c < configs.size()) steps.push_back(c++);
    for (std::size_t k = 0; k < between && r < rawRuns.size(); ++k) steps.push_back(configs.size() + r++);
  }
  Rounds rounds;
  rounds.byConfiguration.resize(configs.size());
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<Figures> figures(configs.size());
    std::vector<RawRun> raw = rawRuns;
    const std::size_t shift = (static_cast<std::size_t>(round) * steps.size()) / options.rounds;
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const std::size_t step = steps[(s + shift) % steps.size()];
      if (step < configs.size()) {
        figures[step] = measureConfiguration(options, configs[step]);
      } else {
        RawRun& rawRun = raw[step - configs.size()];
        rawRun.figures = measureRaw(options, rawRun.form, rawRun.clients);
      }
    }
    for (std::size_t i = 0; i < configs.size(); ++i) rounds.byConfiguration[i].push_back(figures[i]);
    rounds.raw.push_back(raw);
    std::cerr << "b8: round " << round + 1 << " of " << options.rounds << " done" << std::endl;
  }
  const std::string text = report(configs, rounds, options, loadBefore, loadAverage());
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
