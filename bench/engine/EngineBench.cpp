// B7: the service's own speed. velatable-server (a child process) driven by
// a raw keep-alive HTTP client, beside raw SQLite (RawSqlite.h) in the same
// run on the same machine. Prints a Markdown report with the ratios against
// the targets.
//
//   vela-engine-bench --server PATH [--big] [--report FILE] [--quick]
//   --big: the 1M-row partitions too (scan costs, export, peak RSS)
//   --only limits|writes|statements|identity|mixed|scans: one part alone, for a profiler
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>

#include "Fixed.h"
#include "Misses.h"
#include "ProcessUsage.h"
#include "RawSqlite.h"
#include "RoundTable.h"
#include "StatementCosts.h"
#include "ServerProcess.h"
#include "ServiceLoad.h"
#include "TemporaryDirectory.h"
#include "service/TableService.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// steady_clock does not jump when the wall clock is set, so the difference of two readings is real
// elapsed time.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// main fills this and Bench keeps its own copy. An empty only runs each part, an empty report
// writes no file, and an empty server is replaced by the default executable before Bench sees it.
struct Options {
  std::string server;
  std::string report;
  bool big = false;
  bool quick = false;
  bool engineOnly = false;  // only the in-process import: for a profiler
  std::string only;         // one part of the run ("writes", "mixed", "scans"): for a profiler
};

// Builds the Markdown in memory. Table rows also go to the console as they are measured, while
// titles, headers and plain lines stay in the text that run() writes to the --report file.
class Report {
 public:
  void section(const std::string& title) { out_ << "\n### " << title << "\n\n"; }
  void table(const std::string& header) {
    out_ << header << "\n";
    // The header has to start and end with a pipe: "| a | b |" holds 3 pipes, so 2 columns and the
    // separator "|---|---|". The subtraction is unsigned, so a header needs at least one pipe.
    const std::size_t columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), '|')) - 1;
    out_ << "|";
    for (std::size_t i = 0; i < columns; ++i) out_ << "---|";
    out_ << "\n";
  }
  void row(const std::string& text) {
    out_ << text << "\n";
    std::cout << text << std::endl;
  }
  void line(const std::string& text) { out_ << text << "\n"; }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// 123456 gives "123.5k" and 1000000 gives "1000.0k"; there is no step to millions.
std::string thousands(double value) { return fixed(value / 1000.0, 1) + "k"; }

std::string verdict(bool met) { return met ? "met" : "**missed**"; }

struct Percentiles {
  double p50 = 0, p99 = 0;
  double rate = 0;  // pages/s of all readers together
};

// Takes its own copy because it sorts. No samples give zeros. 200 samples take index 100 for p50
// and 198 for p99; with 100 samples or fewer p99 is simply the slowest one.
Percentiles percentiles(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

class Bench {
 public:
  Bench(const Options& options) : options_(options) {
    testing::ServerProcess::Options server;
    server.executable = options.server;
    server.database = directory_.file("service.db");
    server_ = std::make_unique<testing::ServerProcess>(server);
    raw_ = std::make_unique<RawSqlite>(directory_.file("raw.db"));
    Client admin(server_->port());
    call(admin, "POST", "/thirdtable/namespace/bench?owner=bench");
    // The processors this run may use (taskset), as `nproc` counts them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    figures_.processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                              ? static_cast<unsigned>(CPU_COUNT(&allowed))
                              : std::thread::hardware_concurrency();
    // The server's default: one I/O thread per processor it may use, at most 16.
    figures_.ioThreads = std::min(figures_.processors, 16u);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) figures_.loadAverage = load[0];
    report_.line("\nThis run: " + std::to_string(figures_.processors) + " processors (`nproc`), the service on its default " +
                 std::to_string(figures_.ioThreads) + " I/O threads, load average " + fixed(figures_.loadAverage, 1) +
                 " at the start (other sessions share the machine).");
  }

  void run() {
    if (options_.engineOnly) {
      std::cout << "engine alone, batches of 1,000: " << thousands(engineImport(200000, 1000))
                << " rows/s" << std::endl;
      std::cout << "engine alone, filtered page 0 x 1,000: " << thousands(engineScan(100000))
                << " rows/s" << std::endl;
      return;
    }
    const auto wanted = [&](const char* part) { return options_.only.empty() || options_.only == part; };
    if (wanted("limits")) againstLimits();
    if (wanted("writes")) {
      writes();
      concurrentWriters();
    }
    if (wanted("statements")) statementCosts();
    if (wanted("identity")) identityCost();
    if (wanted("mixed")) readersAndWriters();
    if (wanted("scans")) scans();
    const std::string misses = explainMisses(figures_);
    if (!misses.empty()) report_.line("\nWhere a target is missed:\n\n" + misses);
    if (!options_.report.empty()) std::ofstream(options_.report) << report_.text();
  }

 private:
  // Uses a connection of its own, so callers can make tables before they open the clients they
  // measure with.
  void makeTable(const std::string& table) {
    Client client(server_->port());
    call(client, "POST", "/thirdtable/table/bench/" + table + "?owner=bench");
  }

  // Rows/s and service CPU ms per 1,000 rows of one client's batches.
  std::pair<double, double> serviceImport(const std::string& table, const std::string& partition,
                                          int64_t rows, int64_t batch) {
    Client client(server_->port());
    // CPU time is read from the server's process, so the client's own work is not in it. 0.5 s of
    // CPU for 100,000 rows is 500 ms over 100 thousands, or 5 ms per 1,000 rows.
    const double cpu = testing::cpuSeconds(server_->pid());
    const auto start = Clock::now();
    // Each step sends a full batch, so rows should be a multiple of batch; otherwise more rows are
    // written than the rate counts.
    for (int64_t first = 0; first < rows; first += batch) addBatch(client, table, partition, first, batch);
    const double seconds = secondsSince(start);
    return {rows / seconds, (testing::cpuSeconds(server_->pid()) - cpu) * 1000.0 / (rows / 1000.0)};
  }

  // All raw imports share one database and differ by partition, so each caller passes a partition
  // name not used before.
  double rawImport(const std::string& partition, int64_t rows, int64_t batch) {
    const auto start = Clock::now();
    for (int64_t first = 0; first < rows; first += batch) raw_->insertBatch(partition, first, batch);
    return rows / secondsSince(start);
  }

  // The engine without HTTP: TableService::answer in-process, one request
  // at a time, on a store of its own.
  double engineImport(int64_t rows, int64_t batch) {
    // The batch size is part of the file name, so the runs for 1,000 and for 100 each start with a
    // store of their own.
    server::SqliteStorage storage(directory_.file("engine-" + std::to_string(batch) + ".db"), 2);
    server::TableService service(storage);
    service.answer("POST", "/thirdtable/namespace/bench?owner=bench", "null");
    service.answer("POST", "/thirdtable/table/bench/t?owner=bench", "null");
    std::vector<std::string> bodies;
    // The bodies are built before the clock starts, so the rate covers the service's work and not
    // the making of JSON.
    for (int64_t first = 0; first < rows; first += batch) bodies.push_back(addRowsBody(first, batch));
    const auto start = Clock::now();
    for (const std::string& body : bodies) {
      const server::Answer answer = service.answer("POST", "/thirdtable/table/bench/t/row/batch", body);
      // A refused batch would count as fast rows. The exception ends the whole run through main
      // with exit code 1.
      if (answer.body.find("\"code\":10000") == std::string::npos) throw std::runtime_error(answer.body);
    }
    return rows / secondsSince(start);
  }

  // Rows/s of the filtered page 0 × 1,000 (age >= 50) in-process.
  double engineScan(int64_t rows) {
    server::SqliteStorage storage(directory_.file("engine-scan.db"), 2);
    server::TableService service(storage);
    service.answer("POST", "/thirdtable/namespace/bench?owner=bench", "null");
    service.answer("POST", "/thirdtable/table/bench/t?owner=bench", "null");
    for (int64_t first = 0; first < rows; first += 1000)
      service.answer("POST", "/thirdtable/table/bench/t/row/batch", addRowsBody(first, 1000));
    const std::string body = R"({"owner":"bench","partition":"p","page":0,"pageSize":1000,"filterConditionList":)" +
                             ageAtLeast(50) + "}";
    // Each answer counts as 1,000 rows, so 200 repeats stand for 200,000. That holds while the
    // partition has at least 1,000 rows that pass the filter.
    const int repeats = 200;
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) service.answer("POST", "/thirdtable/table/bench/t/data", body);
    return repeats * 1000 / secondsSince(start);
  }

  // Each measure beside its limit, both in every round, the rounds one
  // after the other on the same service and raw database.
  void againstLimits() {
    const int rounds = options_.quick ? 1 : 3;
    const int64_t rows = options_.quick ? 20000 : 50000;
    const int64_t noMatchRows = options_.big ? 1000000 : 100000;
    RoundTable table;
    const std::size_t oneClient = table.measure(
        {"SQLite, one client, addRows × 1,000", "raw prepared INSERT per row, one transaction per batch",
         "rows/s", true, 0.65});
    const std::size_t sixteen = table.measure(
        {"SQLite, 16 clients on their own tables, addRows × 1,000",
         "raw SQLite, large transactions (16,000 rows each)", "rows/s", true, 0.8});
    const std::size_t scan = table.measure(
        {"SQLite, filtered scan page 0 × 1,000 (20k-row partition, half pass)",
         "raw SQLite + simdjson field read", "rows/s", true, 0.5});
    const std::size_t noMatch = table.measure(
        {"filter matching nothing, " + thousands(static_cast<double>(noMatchRows)) + " rows",
         "raw SQLite + simdjson pass over every row", "ms", false, 1.2});
    const std::size_t writer = table.measure(
        {"SQLite, writer (batches of 100) beside 16 readers", "the writer alone", "rows/s", true, 0.85});
    const std::size_t readersNextToWriter = table.measure(
        {"16 readers beside that writer", "the 16 readers alone", "pages/s", true, 0.75});
    const std::size_t tail = table.measure(
        {"reader p99 with 16 writers", "the 16 readers alone", "ms", false, 1.5});
    makeTable("lim-scan");
    serviceImport("lim-scan", "p", 20000, 1000);
    rawImport("lim-scan", 20000, 1000);
    makeTable("lim-none");
    serviceImport("lim-none", "p", noMatchRows, 1000);
    rawImport("lim-none", noMatchRows, 1000);
    makeReadTable();
    const double phase = options_.quick ? 1.0 : 3.0;
    for (int round = 0; round < rounds; ++round) {
      const std::string r = std::to_string(round);
      makeTable("lim-w" + r);
      const double service = serviceImport("lim-w" + r, "p", rows, 1000).first;
      const double raw = rawImport("lim-w" + r, rows, 1000);
      table.add(oneClient, service, raw);
      const double sixteenRate = writersRate(16, rows / 4, "lim16-" + r + "-", nullptr, 1000);
      // What 16 writers may reach at best: their rows in a few large
      // transactions, with no commit per batch.
      makeTable("lim16raw-" + r);
      const double rawLarge = rawImport("lim16raw-" + r, 4 * rows, 16000);
      table.add(sixteen, sixteenRate, rawLarge);
      Client client(server_->port());
      bool more = false;
      if (scanPage(client, "lim-scan", "p", ageAtLeast(50), 0, 1000, more, true) != 1000)
        throw std::runtime_error("the filtered page 0 of lim-scan does not hold 1,000 rows");
      // 200 pages a side (about 0.15 s of the service): 20 were over in
      // 15 ms, within one swing of a shared machine.
      const double page = timeOf([&] { scanPage(client, "lim-scan", "p", ageAtLeast(50), 0, 1000, more); }, 200);
      const double rawPage = timeOf([&] { raw_->filteredScan("lim-scan", 50, 1000); }, 200);
      table.add(scan, 1e6 / page, 1e6 / rawPage);
      const int repeats = noMatchRows >= 1000000 ? 2 : 5;
      const double none = timeOf([&] { scanPage(client, "lim-none", "p", ageAtLeast(1000), 0, 1000, more); }, repeats);
      const double rawNone = timeOf([&] { raw_->filteredScan("lim-none", 1000, -1); }, repeats);
      table.add(noMatch, none, rawNone);
      const double alone = mixed(0, 1, phase, 100 + 4 * round).second;
      const auto beside = mixed(16, 1, phase, 101 + 4 * round);
      table.add(writer, beside.second, alone);
      const Percentiles readersAlone = mixed(16, 0, phase, 102 + 4 * round).first;
      // The writer's share must not come from readers held back.
      table.add(readersNextToWriter, beside.first.rate, readersAlone.rate);
      const double readersBeside = mixed(16, 16, phase, 103 + 4 * round).first.p99;
      table.add(tail, readersBeside, readersAlone.p99);
      std::cerr << "b7: round " << round + 1 << " of " << rounds << " against the limits done" << std::endl;
    }
    report_.section("B7 the service against its limit (" + std::to_string(rounds) +
                    " rounds, service and limit in each; medians)");
    report_.line(table.markdown());
    const auto missed = [&](std::size_t index) { return table.missed(index) ? table.ratio(index) : 0.0; };
    figures_.oneClientMissed = missed(oneClient);
    figures_.sixteenClientsMissed = missed(sixteen);
    figures_.scanMissed = missed(scan);
    figures_.noMatchMissed = missed(noMatch);
    figures_.noMatchRange = table.ratioRange(noMatch);
    figures_.writerMissed = missed(writer);
    figures_.tailMissed = missed(tail);
  }

  // Writes the same number of rows in three ways, one after the other so that they do not compete:
  // through the server, straight into SQLite, and through the engine in this process.
  void writes() {
    report_.section("B7 writes: addRows, one client");
    report_.table("| batch | service rows/s | service CPU ms / 1,000 rows | engine without HTTP rows/s | raw SQLite rows/s | ratio | engine ratio | target | |");
    const int64_t rows = options_.quick ? 20000 : 100000;
    for (int64_t batch : {1000, 100}) {
      const std::string table = "w" + std::to_string(batch);
      makeTable(table);
      const auto service = serviceImport(table, "p", rows, batch);
      const double raw = rawImport("w" + std::to_string(batch), rows, batch);
      const double engine = engineImport(rows, batch);
      const double target = batch == 1000 ? 0.35 : 0.30;
      // Service over raw: 70k against 200k rows/s is 0.35, which just meets the target for batches
      // of 1,000.
      const double ratio = service.first / raw;
      // Kept as the yardstick for concurrentWriters(), which compares its batches of 100 with raw
      // batches of 1,000.
      if (batch == 1000) rawBatch1000_ = raw;
      figures_.writes.push_back({static_cast<int>(batch), ratio, engine / raw, target});
      report_.row("| " + std::to_string(batch) + " | " + thousands(service.first) + " | " +
                  fixed(service.second) + " | " + thousands(engine) + " | " + thousands(raw) + " | " +
                  fixed(ratio) + " | " + fixed(engine / raw) + " | ≥ " +
                  fixed(target) + " | " + verdict(ratio >= target) + " |");
    }
  }

  // Rows/s of one client's addRows batches, each with a fresh request
  // identity (Idempotency-Key) when identified, sent and answered on one
  // keep-alive connection.
  double identifiedImport(const std::string& table, int64_t first, int64_t rows, int64_t batch,
                          bool identified) {
    Client client(server_->port());
    std::vector<std::string> requests;
    for (int64_t at = first; at < first + rows; at += batch) {
      const std::string body = addRowsBody(at, batch);
      std::string request = "POST /thirdtable/table/bench/" + table +
                            "/row/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
      if (identified) request += "Idempotency-Key: bench-" + table + "-" + std::to_string(at) + "\r\n";
      requests.push_back(request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    const auto start = Clock::now();
    for (const std::string& request : requests) {
      client.write(request);
      const auto answer = client.read();
      if (!answer || answer->body().find("\"code\":10000") == std::string::npos)
        throw std::runtime_error("addRows: " + (answer ? answer->body() : std::string("no answer")));
    }
    return rows / secondsSince(start);
  }

  // What keeping the answers of identified writes costs one client: the
  // same batches with and without Idempotency-Key, alternating in each round.
  // Raw SQLite alone: what each of the service's statements around a row's
  // INSERT costs (StatementCosts.h).
  void statementCosts() {
    // Each form a few hundred milliseconds a round: one fsync's swing on a
    // shared machine moves a short run more than the forms differ.
    const int rounds = options_.quick ? 2 : 7;
    const auto costs = measureStatementCosts(directory_.path(), rounds, options_.quick ? 20000 : 200000);
    report_.section("B7 the service's statements on raw SQLite (addRows × 1,000, " + std::to_string(rounds) +
                    " rounds, ratio to the plain INSERT per round)");
    report_.table("| form | rows/s (median) | ratio min | median | max |");
    for (const StatementCost& cost : costs) {
      report_.row("| " + cost.form + " | " + thousands(cost.rowsPerSecond) + " | " + fixed(cost.low) + " | " +
                  fixed(cost.median) + " | " + fixed(cost.high) + " |");
    }
  }

  void identityCost() {
    report_.section("B7 request identities: addRows, one client, with and without Idempotency-Key");
    const int rounds = options_.quick ? 1 : 3;
    RoundTable table;
    struct Size {
      int64_t batch;
      int64_t rows;
      std::size_t index;
    };
    std::vector<Size> sizes;
    for (int64_t batch : {1, 10, 100, 1000}) {
      const int64_t rows = (options_.quick ? 1 : 3) * (batch == 1 ? 2000 : batch * 400);
      const std::size_t index = table.measure({"SQLite, addRows × " + std::to_string(batch) + " with Idempotency-Key",
                                               "the same batches without it", "rows/s", true, 0.8});
      sizes.push_back({batch, rows, index});
      makeTable("id" + std::to_string(batch));
    }
    for (int round = 0; round < rounds; ++round) {
      for (const Size& size : sizes) {
        const std::string name = "id" + std::to_string(size.batch);
        // Plain, identified, identified, plain: a drift of the disk within
        // the round weighs on both alike.
        const int64_t first = 4 * round * size.rows;
        double plain = identifiedImport(name, first, size.rows, size.batch, false);
        double identified = identifiedImport(name, first + size.rows, size.rows, size.batch, true);
        identified += identifiedImport(name, first + 2 * size.rows, size.rows, size.batch, true);
        plain += identifiedImport(name, first + 3 * size.rows, size.rows, size.batch, false);
        table.add(size.index, identified / 2, plain / 2);
      }
    }
    report_.line(table.markdown());
  }

  // Total rows/s of `writers` clients each writing batches (of 100 unless
  // told) to its own table.
  double writersRate(int writers, int64_t rowsEach, const std::string& prefix,
                     const std::function<bool()>& keepGoing = nullptr, int64_t batch = 100) {
    for (int w = 0; w < writers; ++w) makeTable(prefix + std::to_string(w));
    std::atomic<int64_t> written{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([&, w] {
        Client client(server_->port());
        for (int64_t first = 0; first < rowsEach || (keepGoing && keepGoing()); first += batch) {
          if (keepGoing && !keepGoing()) break;
          addBatch(client, prefix + std::to_string(w), "p", first, batch);
          written += batch;
        }
      });
    }
    for (auto& t : threads) t.join();
    return written / secondsSince(start);
  }

  void concurrentWriters() {
    report_.section("B7 writers on different tables, batches of 100 (group commit)");
    report_.table("| writers | service rows/s | vs raw batches of 1,000 | target | |");
    const int64_t rows = options_.quick ? 2000 : 10000;
    for (int writers : {1, 4, 16}) {
      // The total stays the same whatever the number of writers: 160,000 rows are one writer's
      // 160,000, four times 40,000 or sixteen times 10,000. The writer count in the prefix gives
      // each round new tables.
      const double rate = writersRate(writers, rows * 16 / writers, "cw" + std::to_string(writers) + "-");
      const double ratio = rate / rawBatch1000_;
      if (writers == 16) figures_.sixteenWritersRatio = ratio;
      report_.row("| " + std::to_string(writers) + " | " + thousands(rate) + " | " + fixed(ratio) +
                  " | " + (writers == 16 ? "≥ 0.50 | " + verdict(ratio >= 0.5) : "| ") + " |");
    }
  }

  // Readers scanning page 0 × 100 (filtered) of a 10k partition for the
  // phase's length while `writers` write; reader latencies and writer rows/s.
  std::pair<Percentiles, double> mixed(int readers, int writers, double seconds, int round) {
    std::atomic<bool> running{true};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(readers));
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&, r] {
        Client client(server_->port());
        bool more = false;
        while (running) {
          const auto start = Clock::now();
          scanPage(client, "read", "p", ageAtLeast(50), 0, 100, more);
          latencies[static_cast<std::size_t>(r)].push_back(secondsSince(start) * 1000.0);
        }
      });
    }
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      running = false;
    });
    double rate = 0;
    if (writers > 0)
      rate = writersRate(writers, 0, "mx" + std::to_string(round) + "-", [&] { return running.load(); });
    stopper.join();
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Percentiles read = percentiles(all);
    read.rate = static_cast<double>(all.size()) / seconds;
    return {read, rate};
  }

  // The 10k-row partition that the readers of mixed() scan, made once.
  void makeReadTable() {
    if (readTableMade_) return;
    readTableMade_ = true;
    makeTable("read");
    Client client(server_->port());
    for (int64_t first = 0; first < 10000; first += 1000) addBatch(client, "read", "p", first, 1000);
  }

  void readersAndWriters() {
    makeReadTable();
    const double phase = options_.quick ? 1.0 : 3.0;
    int round = 0;
    const double writerAlone = mixed(0, 1, phase, round++).second;
    report_.section("B7 readers and writers (readers: filtered page 0 × 100 of a 10k partition)");
    report_.table("| readers | writers | reader p50 ms | reader p99 ms | writer rows/s | check | |");
    report_.row("| 0 | 1 | | | " + thousands(writerAlone) + " | writer alone | |");
    for (int readers : {4, 16}) {
      const Percentiles alone = mixed(readers, 0, phase, round++).first;
      report_.row("| " + std::to_string(readers) + " | 0 | " + fixed(alone.p50) + " | " +
                  fixed(alone.p99) + " | | readers alone | |");
      for (int writers : {1, 16}) {
        const auto both = mixed(readers, writers, phase, round++);
        std::string check;
        if (writers == 1) {
          const double ratio = both.second / writerAlone;
          if (readers == 16) figures_.writerWithSixteenReaders = ratio;
          check = "writer " + fixed(ratio) + "× alone (≥ 0.50) | " +
                  (readers == 16 ? verdict(ratio >= 0.5) : "");
        } else {
          const double ratio = both.first.p99 / alone.p99;
          figures_.readersWithSixteenWriters.push_back({readers, ratio});
          check = "p99 " + fixed(ratio) + "× alone (≤ 2) | " + verdict(ratio <= 2.0);
        }
        report_.row("| " + std::to_string(readers) + " | " + std::to_string(writers) + " | " +
                    fixed(both.first.p50) + " | " + fixed(both.first.p99) + " | " +
                    thousands(both.second) + " | " + check + " |");
      }
    }
  }

  // Mean milliseconds for one call, taken over the whole loop: 20 calls in 0.1 s give 5 ms.
  double timeOf(const std::function<void()>& work, int repeats = 1) {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) work();
    return secondsSince(start) * 1000.0 / repeats;
  }

  void scans() {
    std::vector<int64_t> sizes = {10000, 100000};
    if (options_.big) sizes.push_back(1000000);
    report_.section("B7 scans of one partition (pages × 1,000; filters on age, a Long)");
    report_.table("| rows | page 0, age ≥ 50 ms | service rows/s | service CPU ms / 1,000 rows | raw + simdjson rows/s | ratio (≥ 0.30) | no match ms | raw json_extract ms | deep page ms (age ≥ 10, page at 90 %) |");
    std::vector<std::pair<int64_t, double>> exports;
    std::vector<std::string> exportRows;
    for (int64_t size : sizes) {
      const std::string table = "s" + std::to_string(size);
      makeTable(table);
      // The peak of this partition's import, scans and export alone, not of
      // the parts of the run before them (16 clients writing at once).
      resetPeakRss(server_->pid());
      const double rssBefore = peakRssMiB(server_->pid());
      serviceImport(table, "p", size, 1000);
      rawImport(table, size, 1000);
      Client client(server_->port());
      bool more = false;
      const int repeats = size >= 1000000 ? 3 : 10;
      const double cpuBefore = testing::cpuSeconds(server_->pid());
      const double page0 = timeOf([&] { scanPage(client, table, "p", ageAtLeast(50), 0, 1000, more); }, 20);
      const double page0Cpu = (testing::cpuSeconds(server_->pid()) - cpuBefore) * 1000.0 / 20;
      const double rawPage0 = timeOf([&] { raw_->filteredScan(table, 50, 1000); }, 20);
      const double none = timeOf([&] { scanPage(client, table, "p", ageAtLeast(1000), 0, 1000, more); }, repeats);
      const double rawNone = timeOf([&] { raw_->jsonExtractCount(table, 1000); }, repeats);
      const int64_t deepPage = size * 9 / 10 * 9 / 10 / 1000;
      const double deep = timeOf([&] { scanPage(client, table, "p", ageAtLeast(10), deepPage, 1000, more); }, repeats);
      const double ratio = (1000.0 / page0) / (1000.0 / rawPage0);
      if (size == 100000) rawPage0Rate100k_ = 1e6 / rawPage0;
      figures_.scans.push_back({static_cast<double>(size), page0, ratio});
      report_.row("| " + thousands(size) + " | " + fixed(page0, 3) + " | " + thousands(1e6 / page0) + " | " +
                  fixed(page0Cpu) + " | " + thousands(1e6 / rawPage0) + " | " + fixed(ratio) + " " + verdict(ratio >= 0.3) + " | " +
                  fixed(none, 1) + " | " + fixed(rawNone, 1) + " | " + fixed(deep, 1) + " |");
      // The export: every page of age >= 50, one after the other.
      int64_t exported = 0;
      const double total = timeOf([&] {
        for (int64_t page = 0;; ++page) {
          exported += scanPage(client, table, "p", ageAtLeast(50), page, 1000, more, true);
          if (!more) break;
        }
      });
      const double rawPass = timeOf([&] { raw_->filteredScan(table, 50, -1); });
      exports.push_back({size, total});
      const double ratioExport = total / rawPass;
      figures_.exports.push_back({static_cast<double>(size), ratioExport, total, rawPass});
      exportRows.push_back("| " + thousands(size) + " | " + std::to_string(exported) + " | " +
                           fixed(total, 0) + " | " + fixed(rawPass, 0) + " | " + fixed(ratioExport) +
                           " " + verdict(ratioExport <= 3.0) + " | " + fixed(peakRssMiB(server_->pid()), 1) +
                           " (before: " + fixed(rssBefore, 1) + ") |");
    }
    const double engine = engineScan(100000);
    figures_.engineScanRatio = engine / rawPage0Rate100k_;
    figures_.engineScanPageMs = 1e6 / engine;
    report_.line("\nEngine without HTTP (in-process), filtered page 0 × 1,000 of the 100k partition: " +
                 thousands(engine) + " rows/s, " + fixed(engine / rawPage0Rate100k_) +
                 "× raw + simdjson (target ≥ 0.30): " + verdict(engine / rawPage0Rate100k_ >= 0.3) + ".");
    report_.section("B7 sequential filtered export (age ≥ 50, pages × 1,000)");
    report_.table("| rows | exported | service total ms | one raw pass ms | ratio (≤ 3) | service peak RSS MiB |");
    for (const std::string& row : exportRows) report_.row(row);
    const auto cost = [&](int64_t size) {
      for (const auto& e : exports)
        if (e.first == size) return e.second;
      return 0.0;
    };
    if (cost(1000000) > 0) {
      const double ratio = cost(1000000) / cost(100000);
      report_.line("\n1M rows cost " + fixed(ratio, 1) + "× 100k rows (target ≤ 12×): " + verdict(ratio <= 12.0) +
                   "; peak RSS through the 1M import and export: " +
                   fixed(peakRssMiB(server_->pid()), 1) + " MiB (target ≤ 64 MB): " +
                   verdict(peakRssMiB(server_->pid()) <= 61.0) + ".");
    }
  }

  Options options_;
  testing::TemporaryDirectory directory_;
  std::unique_ptr<testing::ServerProcess> server_;
  std::unique_ptr<RawSqlite> raw_;
  Report report_;
  B7Figures figures_;
  double rawBatch1000_ = 1;
  bool readTableMade_ = false;
  double rawPage0Rate100k_ = 1;
};

}  // namespace
}  // namespace bench
}  // namespace vela

// Exit code 2 means a wrong command line and 1 a run that failed. Missed targets still end with 0;
// they show up just in the report.
int main(int argc, char** argv) {
  vela::bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value fails this test, matches no later branch and ends in the
    // usage message.
    if (arg == "--server" && i + 1 < argc) options.server = argv[++i];
    else if (arg == "--report" && i + 1 < argc) options.report = argv[++i];
    else if (arg == "--big") options.big = true;
    else if (arg == "--quick") options.quick = true;
    else if (arg == "--engine-only") options.engineOnly = true;
    else if (arg == "--only" && i + 1 < argc) options.only = argv[++i];
    else {
      std::cerr << "usage: vela-engine-bench --server PATH [--big] [--quick] [--report FILE] [--only writes|mixed|scans]\n";
      return 2;
    }
  }
  if (options.server.empty()) options.server = vela::testing::ServerProcess::defaultExecutable();
  try {
    // The Bench is a temporary, so its destructor has run before main returns.
    vela::bench::Bench(options).run();
  } catch (const std::exception& error) {
    std::cerr << "vela-engine-bench: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
