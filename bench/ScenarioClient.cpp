// B10: vela::Client beside the thirteen operations and the raw baseline, all
// three in one loop (the order rotated each iteration): per small call and per
// 1,000 rows written and scanned. The client keeps one cpprestsdk client and
// its connections for all its calls; the other two open a client per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchRow.h"
#include "Findings.h"
#include "Measure.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "Workload.h"
#include "vela/Client.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {
namespace {

namespace store = vela::HttpClient::TableStore;

// Cuts each UTF-16 unit down to one char, which is right for ASCII alone, so the names and row
// texts passed here have to stay ASCII.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct Triple {
  Samples client, library, raw;
};

// Runs the three operations once per iteration and rotates who goes first: turn 0 gives client,
// library, raw; turn 1 library, raw, client; turn 2 raw, client, library. Over three iterations
// each side has held each position once.
template <typename Client, typename Library, typename Raw>
Triple runTriples(benchmark::State& state, Client&& client, Library&& library, Raw&& raw) {
  Triple samples;
  bool ok = true;
  int turn = 0;
  auto side = [&ok](auto& operation, Samples& into) {
    // The call stands before && so that it still runs, and is timed, after an earlier side has
    // failed.
    into.add(measureOnce([&] { ok = operation() && ok; }));
  };
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      switch ((turn + i) % 3) {
        case 0:
          side(client, samples.client);
          break;
        case 1:
          side(library, samples.library);
          break;
        default:
          side(raw, samples.raw);
      }
    }
    ++turn;
    // SkipWithError does not end a range-for loop by itself, so the loop has to be left by hand.
    if (!ok) {
      state.SkipWithError("an exchange failed");
      break;
    }
  }
  return samples;
}

// scale turns seconds into unit: 0.00025 s times 1e6 is 250 µs, and 0.002 s times 1e3 is 2 ms. The
// client is held to 1.10 times raw and to no more than the library, for mean CPU and for median
// latency alike. The four findings go to report together, so a single miss labels the run.
void reportTriple(benchmark::State& state, const std::string& scenario, const Triple& s,
                  double scale, const char* unit) {
  const std::string cpu = std::string("client CPU per call (") + unit + ")";
  const std::string p50 = std::string("latency p50 (") + unit + ")";
  report(state, {
                    atMost(scenario, cpu + " vs raw", s.client.meanCpu() * scale,
                           s.raw.meanCpu() * scale, 1.10, "≤ 1.10× raw"),
                    atMost(scenario, cpu + " vs the thirteen", s.client.meanCpu() * scale,
                           s.library.meanCpu() * scale, 1.0, "≤ 1.0× the thirteen operations"),
                    atMost(scenario, p50 + " vs raw", s.client.wallQuantile(0.5) * scale,
                           s.raw.wallQuantile(0.5) * scale, 1.10, "≤ 1.10× raw"),
                    atMost(scenario, p50 + " vs the thirteen",
                           s.client.wallQuantile(0.5) * scale,
                           s.library.wallQuantile(0.5) * scale, 1.0,
                           "≤ 1.0× the thirteen operations"),
                });
}

Client clientAt(const std::string& address) {
  ClientOptions options;
  options.baseAddress = address;
  options.owner = narrow(kOwner);
  return Client(options);
}

// Copies the rows into the client's own form. Numbers and the flag go in as they are, while text
// has to be narrowed first.
std::vector<Record> recordsOf(const std::vector<BenchRow>& rows) {
  std::vector<Record> records;
  for (const BenchRow& row : rows) {
    records.push_back(Record{narrow(row.getPartitionKey()),
                             narrow(row.getRowKey()),
                             narrow(row.getETag()),
                             {{"name", narrow(row.name)},
                              {"age", row.age},
                              {"score", row.score},
                              {"active", row.active}}});
  }
  return records;
}

}  // namespace

// The lambdas run after this function has returned, so context must outlive the benchmark run.
// Each prepares its clients, names and rows before runTriples, which keeps that setup out of the
// samples, and one vela client serves all iterations of a run.
void registerClient(BenchContext& context) {
  benchmark::RegisterBenchmark("B10/existTable", [&context](benchmark::State& state) {
    const RawClient raw = context.freshPair();
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const Triple s = runTriples(
        state, [&] { return client.tableExists(ns, table).ok(); },
        [&] { return store::existTable(kNamespace, kTable); },
        [&] { return raw.existTable(kNamespace, kTable); });
    reportTriple(state, "B10 client existTable", s, 1e6, "µs");
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark("B10/getRow", [&context](benchmark::State& state) {
    const RawClient raw = context.freshPair();
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const std::string partition = narrow(kPartition), key = narrow(kWantedRowKey);
    const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
    const Triple s = runTriples(
        state,
        [&] {
          // A reply without the row counts as a failed exchange, matching the null tests of the
          // other two sides. ok() is tested first because row-> reads the result.
          const auto row = client.getRow(ns, table, partition, key);
          return row.ok() && row->has_value();
        },
        [&] { return store::getRow(kNamespace, kTable, kPartition, kWantedRowKey, factory) != nullptr; },
        [&] { return raw.getRow(kNamespace, kTable, kPartition, kWantedRowKey) != nullptr; });
    reportTriple(state, "B10 client getRow", s, 1e6, "µs");
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark("B10/addRows/1000", [&context](benchmark::State& state) {
    std::vector<BenchRow> rows = makeRows(1000);
    // The pointers refer to the elements of rows, which must not be resized while they are in use.
    // The same 1,000 rows exist in three forms, one per side, so that the sides write equal data.
    const std::vector<ITableRow*> pointers = pointersTo(rows);
    const std::vector<Record> records = recordsOf(rows);
    const RawClient raw = context.freshPair();
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const Triple s = runTriples(
        state, [&] { return client.addRows(ns, table, records).ok(); },
        [&] { return store::addRows(kNamespace, kTable, pointers); },
        [&] { return raw.addRows(kNamespace, kTable, rows); });
    reportTriple(state, "B10 client addRows 1,000 rows", s, 1e3, "ms");
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("B10/scan/1000", [&context](benchmark::State& state) {
    const std::u16string table16 = pageTable(1000);
    const RawClient raw = context.freshPair();
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(table16);
    std::shared_ptr<IRowScanFilter> filter = scanFilter(1000);
    // Repeats the query that RawClient::scanRows builds: partition, lower bound on age, page and
    // page size. A change to one has to be made in the other, or the sides do unequal work.
    const Scan scan{narrow(kPartition),
                    Filter{MustPassAll, {{"age", GreaterOrEqual, int64_t{kMinimumAge}}}},
                    kScanPage, 1000};
    const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
    const Triple s = runTriples(
        state,
        [&] {
          const auto page = client.scanPage(ns, table, scan);
          // Anything but exactly 1,000 rows is a failure, since a short page would make a side
          // look fast.
          return page.ok() && page->rows.size() == 1000;
        },
        [&] { return store::scanRows(kNamespace, table16, filter.get(), factory).size() == 1000; },
        [&] { return raw.scanRows(kNamespace, table16, 1000).size() == 1000; });
    reportTriple(state, "B10 client scan 1,000 rows", s, 1e3, "ms");
  })->Unit(benchmark::kMillisecond);
}

}  // namespace bench
}  // namespace vela
