// B6: the local service alone, on a file database: rows per second for
// addRows batches of 100 and 1,000, for filtered scans, and for importing
// 100,000 rows through the command-line tool. The client is the library;
// there is no baseline, only the service's own figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRow.h"
#include "Findings.h"
#include "Measure.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "BenchService.h"
#include "Workload.h"
#include "vela/TableStore.h"

// POSIX leaves this declaration to the program; runTool passes it on so that the tool inherits the
// environment.
extern char** environ;

namespace vela {
namespace bench {
namespace {

namespace store = vela::HttpClient::TableStore;

// Widens one char to one code unit without decoding, which is right for ASCII only; a multi-byte
// UTF-8 character would come out as several wrong units.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// 100000 as "100,000", as the other scenarios name their sizes.
std::string grouped(int count) {
  // Commas go in from the right, so an insertion never shifts the positions still to come. For
  // 1000000 they go in at 4 and then at 1, giving 1,000,000; for 100 the first position is 0 and
  // nothing is inserted.
  std::string digits = std::to_string(count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// The data-set rows under fresh keys, so that every batch adds new rows.
std::vector<BenchRow> freshRows(BenchService& service, int count) {
  // One prefix serves the whole batch: the rows already differ among themselves by their own keys,
  // and the prefix sets them apart from earlier batches.
  std::vector<BenchRow> rows = makeRows(count);
  const std::u16string prefix = wide(service.freshKeyPrefix());
  for (BenchRow& row : rows) row.setRowKey(prefix + row.getRowKey());
  return rows;
}

// Takes totals over all iterations, with both times in seconds. The factor 1e6 is 1,000 rows times
// 1,000 ms: 2 s of service CPU for 100,000 rows gives 20 ms per 1,000 rows.
void reportRate(benchmark::State& state, const std::string& scenario, double rows, double wall,
                double serviceCpu) {
  state.counters["rows_per_s"] = rows / wall;
  report(state, {
                    info(scenario, "rows/s", rows / wall),
                    info(scenario, "service CPU per 1,000 rows (ms)", serviceCpu / rows * 1e6),
                });
}

void registerBatchWrites(const std::shared_ptr<BenchService>& service, int batch) {
  const std::string name = "B6/addRows/" + std::to_string(batch);
  benchmark::RegisterBenchmark(name.c_str(), [service, batch](benchmark::State& state) {
    const std::u16string table = u"writes";
    service->use(table);
    double rows = 0;
    double wall = 0;
    // Read after use(), so that preparing the table is not charged to the writes.
    const double cpu0 = service->serviceCpuSeconds();
    for (auto _ : state) {
      // Rows are built inside the loop, since each batch needs new keys, but before the clock is
      // read. The rows/s figure therefore covers addRows alone, while the benchmark's own time per
      // iteration includes the building.
      std::vector<BenchRow> batchRows = freshRows(*service, batch);
      const std::vector<ITableRow*> pointers = pointersTo(batchRows);
      const double start = wallSeconds();
      const bool ok = store::addRows(kServiceNamespace, table, pointers);
      wall += wallSeconds() - start;
      // SkipWithError does not leave the loop by itself, so the return is needed; it also keeps
      // partial totals out of the report.
      if (!ok) return state.SkipWithError("the service refused a batch");
      rows += batch;
    }
    reportRate(state, "B6 addRows, batches of " + grouped(batch), rows, wall,
               service->serviceCpuSeconds() - cpu0);
  })->Unit(benchmark::kMillisecond);
}

// Scans of one partition, the first page of 1,000 rows that pass "age >= 50".
void registerFilteredScans(const std::shared_ptr<BenchService>& service, bool smoke) {
  const int partitionRows = smoke ? 2000 : 20000;
  const int pageSize = 1000;
  benchmark::RegisterBenchmark("B6/scanRows/filtered", [service, partitionRows,
                                                        pageSize](benchmark::State& state) {
    const std::u16string table = u"scans";
    service->use(table);
    auto filter = IRowScanFilter::create();
    filter->setPartitionKey(kPartition);
    filter->setPageSize(pageSize);
    filter->setPageNumber(0);  // the service counts pages from 0
    filter->ColumnFilters().push_back(
        IColumnFilter::create(ITableColumn::create(u"age", Long, u"50"), GreaterOrEqual));
    const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
    // The benchmark library may call this body several times while it looks for an iteration
    // count. The table keeps its rows between those calls, so it is filled only when the scan
    // finds nothing: 20 batches of 1,000 rows, or 2 in a smoke run.
    if (store::scanRows(kServiceNamespace, table, filter.get(), factory).empty()) {
      for (int done = 0; done < partitionRows; done += 1000) {
        // Each batch takes a new prefix; with the plain data-set keys every batch would carry the
        // same 1,000 keys.
        std::vector<BenchRow> rows = freshRows(*service, 1000);
        if (!store::addRows(kServiceNamespace, table, pointersTo(rows))) {
          return state.SkipWithError("the service refused the scan data");
        }
      }
    }
    double rows = 0;
    double wall = 0;
    // The baseline is taken after the fill, so the reported CPU belongs to the timed scans.
    const double cpu0 = service->serviceCpuSeconds();
    for (auto _ : state) {
      const double start = wallSeconds();
      const size_t got = store::scanRows(kServiceNamespace, table, filter.get(), factory).size();
      wall += wallSeconds() - start;
      // An empty page would also leave reportRate dividing by zero rows.
      if (got == 0) return state.SkipWithError("the scan found nothing");
      // Counts the rows returned, not those the service had to look at, so the rate is one of
      // matching rows.
      rows += static_cast<double>(got);
    }
    reportRate(state, "B6 scanRows, age >= 50, pages of 1,000", rows, wall,
               service->serviceCpuSeconds() - cpu0);
  })->Unit(benchmark::kMillisecond);
}

std::string writeImportFile(const std::string& directory, int count) {
  const std::string path = directory + "/import.jsonl";
  std::ofstream out(path);
  // Every value follows from i, so each run imports the same data. Row 7 is in partition p7 with
  // key row000007, age 25, score 1.75 and active true; ages run from 18 to 87 and every third row
  // is inactive. The longest line stays well below the 256 bytes of the buffer.
  for (int i = 0; i < count; ++i) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "{\"partition\":\"p%d\",\"rowKey\":\"row%06d\",\"name\":\"Customer %06d\",\"age\":%d,"
        "\"score\":%.2f,\"active\":%s}\n",
        i % 10, i, i, 18 + i % 70, i * 0.25, i % 3 != 0 ? "true" : "false");
    out << line;
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

// Runs the tool to its end; its exit status.
int runTool(std::vector<std::string> arguments) {
  // argv points into the strings of arguments, which is taken by value to give writable characters
  // and must not change until the spawn is done. The closing null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's standard output is dropped so that it does not mix with the benchmark's report; its
  // standard error stays visible.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by a signal has no exit status and gives -1, the same as one that could not be
  // started; the caller treats anything but 0 as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void registerImport(const std::shared_ptr<BenchService>& service, const std::string& cli,
                    bool smoke) {
  const int count = smoke ? 2000 : 100000;
  benchmark::RegisterBenchmark(
      "B6/import",
      [service, cli, count](benchmark::State& state) {
        // Runs once per process (one iteration), into a table of its own.
        service->use(u"imported");
        // Written before the clock and the CPU baseline are read. The file holds one fixed set of
        // keys, so a second iteration would send the same rows again, hence the single iteration.
        const std::string file = writeImportFile(service->scratch(), count);
        double rows = 0;
        double wall = 0;
        const double cpu0 = service->serviceCpuSeconds();
        for (auto _ : state) {
          const double start = wallSeconds();
          // The measured time covers the tool's whole life, from process start through reading the
          // file to its exit.
          const int status = runTool({cli, "--url", service->address(), "--owner", "owner1",
                                      "import", "bench6", "imported", file, "--quiet"});
          wall += wallSeconds() - start;
          if (status != 0) return state.SkipWithError("the import failed");
          rows += count;
        }
        reportRate(state, "B6 velatable import, " + grouped(count) + " rows", rows, wall,
                   service->serviceCpuSeconds() - cpu0);
      })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

void registerService(BenchContext& context) {
  if (context.serverProgram.empty()) {
    std::printf("B6: not run, no --server=PATH to velatable-server\n");
    return;
  }
  // All B6 benchmarks share one service object. They run after this function has returned, so each
  // holds the shared pointer by value.
  auto service = std::make_shared<BenchService>(context.serverProgram);
  registerBatchWrites(service, 100);
  registerBatchWrites(service, 1000);
  registerFilteredScans(service, context.smoke);
  if (context.cliProgram.empty()) {
    std::printf("B6: import not run, no --cli=PATH to velatable\n");
  } else {
    registerImport(service, context.cliProgram, context.smoke);
  }
}

}  // namespace bench
}  // namespace vela
