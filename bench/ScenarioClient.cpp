// B10: vela::Client beside the thirteen operations and the raw baselines, all
// four in one loop (the order rotated each iteration): per small call and per
// 1,000 rows written and scanned. The client keeps one cpprestsdk client and
// its connections for all its calls, as does the kept raw baseline, the
// strongest plain use; the thirteen operations and the per-call raw baseline
// open a client per call.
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

struct Sides {
  Samples client, library, kept, perCall;
};

template <typename Client, typename Library, typename Kept, typename PerCall>
Sides runSides(benchmark::State& state, Client&& client, Library&& library, Kept&& kept,
               PerCall&& perCall) {
  Sides samples;
  bool ok = true;
  int turn = 0;
  auto side = [&ok](auto& operation, Samples& into) {
    into.add(measureOnce([&] { ok = operation() && ok; }));
  };
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      switch ((turn + i) % 4) {
        case 0:
          side(client, samples.client);
          break;
        case 1:
          side(library, samples.library);
          break;
        case 2:
          side(kept, samples.kept);
          break;
        default:
          side(perCall, samples.perCall);
      }
    }
    ++turn;
    if (!ok) {
      state.SkipWithError("an exchange failed");
      break;
    }
  }
  return samples;
}

void reportSides(benchmark::State& state, const std::string& scenario, const Sides& s,
                 double scale, const char* unit) {
  const std::string cpu = std::string("client CPU per call (") + unit + ")";
  const std::string p50 = std::string("latency p50 (") + unit + ")";
  report(state, {
                    atMost(scenario, cpu + " vs one kept raw client", s.client.meanCpu() * scale,
                           s.kept.meanCpu() * scale, 1.0, "≤ 1.0× kept raw"),
                    atMost(scenario, cpu + " vs a raw client per call", s.client.meanCpu() * scale,
                           s.perCall.meanCpu() * scale, 1.10, "≤ 1.10× raw per call"),
                    atMost(scenario, cpu + " vs the thirteen", s.client.meanCpu() * scale,
                           s.library.meanCpu() * scale, 1.0, "≤ 1.0× the thirteen operations"),
                    atMost(scenario, p50 + " vs one kept raw client",
                           s.client.wallQuantile(0.5) * scale, s.kept.wallQuantile(0.5) * scale,
                           1.0, "≤ 1.0× kept raw"),
                    atMost(scenario, p50 + " vs a raw client per call",
                           s.client.wallQuantile(0.5) * scale,
                           s.perCall.wallQuantile(0.5) * scale, 1.10, "≤ 1.10× raw per call"),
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

void registerClient(BenchContext& context) {
  benchmark::RegisterBenchmark("B10/existTable", [&context](benchmark::State& state) {
    const RawClient raw = context.freshPair();
    const RawClient kept(context.addresses.next(), kOwner, true);
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const Sides s = runSides(
        state, [&] { return client.tableExists(ns, table).ok(); },
        [&] { return store::existTable(kNamespace, kTable); },
        [&] { return kept.existTable(kNamespace, kTable); },
        [&] { return raw.existTable(kNamespace, kTable); });
    reportSides(state, "B10 client existTable", s, 1e6, "µs");
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark("B10/getRow", [&context](benchmark::State& state) {
    const RawClient raw = context.freshPair();
    const RawClient kept(context.addresses.next(), kOwner, true);
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const std::string partition = narrow(kPartition), key = narrow(kWantedRowKey);
    const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
    const Sides s = runSides(
        state,
        [&] {
          const auto row = client.getRow(ns, table, partition, key);
          return row.ok() && row->has_value();
        },
        [&] { return store::getRow(kNamespace, kTable, kPartition, kWantedRowKey, factory) != nullptr; },
        [&] { return kept.getRow(kNamespace, kTable, kPartition, kWantedRowKey) != nullptr; },
        [&] { return raw.getRow(kNamespace, kTable, kPartition, kWantedRowKey) != nullptr; });
    reportSides(state, "B10 client getRow", s, 1e6, "µs");
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark("B10/addRows/1000", [&context](benchmark::State& state) {
    std::vector<BenchRow> rows = makeRows(1000);
    const std::vector<ITableRow*> pointers = pointersTo(rows);
    const std::vector<Record> records = recordsOf(rows);
    const RawClient raw = context.freshPair();
    const RawClient kept(context.addresses.next(), kOwner, true);
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(kTable);
    const Sides s = runSides(
        state, [&] { return client.addRows(ns, table, records).ok(); },
        [&] { return store::addRows(kNamespace, kTable, pointers); },
        [&] { return kept.addRows(kNamespace, kTable, rows); },
        [&] { return raw.addRows(kNamespace, kTable, rows); });
    reportSides(state, "B10 client addRows 1,000 rows", s, 1e3, "ms");
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("B10/scan/1000", [&context](benchmark::State& state) {
    const std::u16string table16 = pageTable(1000);
    const RawClient raw = context.freshPair();
    const RawClient kept(context.addresses.next(), kOwner, true);
    const Client client = clientAt(context.addresses.next());
    const std::string ns = narrow(kNamespace), table = narrow(table16);
    std::shared_ptr<IRowScanFilter> filter = scanFilter(1000);
    const Scan scan{narrow(kPartition),
                    Filter{MustPassAll, {{"age", GreaterOrEqual, int64_t{kMinimumAge}}}},
                    kScanPage, 1000};
    const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
    const Sides s = runSides(
        state,
        [&] {
          const auto page = client.scanPage(ns, table, scan);
          return page.ok() && page->rows.size() == 1000;
        },
        [&] { return store::scanRows(kNamespace, table16, filter.get(), factory).size() == 1000; },
        [&] { return kept.scanRows(kNamespace, table16, 1000).size() == 1000; },
        [&] { return raw.scanRows(kNamespace, table16, 1000).size() == 1000; });
    reportSides(state, "B10 client scan 1,000 rows", s, 1e3, "ms");
  })->Unit(benchmark::kMillisecond);
}

}  // namespace bench
}  // namespace vela
