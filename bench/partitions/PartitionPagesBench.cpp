// B9: a page of 1,000 partition sizes from tables of 10k, 100k and 1M
// partitions (one row each), side by side in one run, through the real
// velatable-server and the raw keep-alive HTTP client; beside it the
// unfiltered count of the table, and the old form's cost (every partition)
// on the 10k table. The stores are written through the storage interface
// before the servers open them. On PostgreSQL when VELA_POSTGRES_URI names
// one (scripts/pg run), otherwise on SQLite files in TMPDIR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestStore.h"
#include "storage/Database.h"

namespace {

using vela::server::BatchRow;
using vela::server::Storage;
using vela::server::WriteTransaction;

constexpr int kRowsPerUnit = 1000;

std::string partitionName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "p%07d", i);
  return name;
}

void writeAndWait(Storage& storage, Storage::WriteWork work) {
  std::promise<void> done;
  storage.submit(std::move(work), [&](std::exception_ptr error) {
    error ? done.set_exception(error) : done.set_value();
  });
  done.get_future().get();
}

// A store whose table ns/t holds partitions partitions of one row each.
void fill(const std::string& location, int partitions) {
  const std::unique_ptr<Storage> store = vela::server::openStorage(location, 1);
  writeAndWait(*store, [](WriteTransaction& w) {
    if (w.namespaceOwner("ns")) return;
    w.insertNamespace("ns", "bench");
    w.insertTable("ns", "t");
  });
  const std::string none, fields = R"({"n":1})", rowKey = "r";
  for (int from = 0; from < partitions; from += kRowsPerUnit) {
    writeAndWait(*store, [&](WriteTransaction& w) {
      const int64_t table = *w.tableId("ns", "t");
      std::vector<std::string> names;
      for (int i = from; i < from + kRowsPerUnit && i < partitions; ++i)
        names.push_back(partitionName(i));
      std::vector<BatchRow> rows;
      for (const std::string& name : names) rows.push_back({name, rowKey, none, true, fields});
      w.insertBatch(table, rows, std::nullopt);
    });
  }
}

struct Served {
  std::unique_ptr<vela::testing::ServerProcess> server;
  int partitions;
};

std::map<int, Served>& servers() {
  static std::map<int, Served> all;
  return all;
}

vela::testing::TemporaryDirectory& directory() {
  static vela::testing::TemporaryDirectory folder;
  return folder;
}

Served& servedTable(int partitions) {
  auto found = servers().find(partitions);
  if (found != servers().end()) return found->second;
  const std::string file = directory().file("b9-" + std::to_string(partitions) + ".db");
  fill(vela::testing::storeFor(file), partitions);
  vela::testing::ServerProcess::Options options;
  options.database = file;
  Served served;
  served.server = std::make_unique<vela::testing::ServerProcess>(options);
  served.partitions = partitions;
  return servers().emplace(partitions, std::move(served)).first->second;
}

void expectOk(const std::string& body) {
  if (body.rfind(R"({"code":10000,)", 0) != 0) throw std::runtime_error("not answered: " + body);
}

// A connection of its own for each benchmark: the servers close idle ones
// while the next table is written.
vela::testing::RawHttpClient clientOf(const Served& served) {
  return vela::testing::RawHttpClient(served.server->port());
}

// A page from the middle of the table: where a user who scrolled would be.
void B9_partitionPage(benchmark::State& state) {
  Served& served = servedTable(static_cast<int>(state.range(0)));
  vela::testing::RawHttpClient client = clientOf(served);
  const std::string target = "/thirdtable/tools/table/ns/t/partitions?owner=bench&limit=1000&after=" +
                             partitionName(served.partitions / 2);
  for (auto _ : state) {
    const std::string body = client.send("GET", target).body();
    expectOk(body);
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["partitions"] = served.partitions;
}

void B9_tableCount(benchmark::State& state) {
  Served& served = servedTable(static_cast<int>(state.range(0)));
  vela::testing::RawHttpClient client = clientOf(served);
  for (auto _ : state) {
    const std::string body =
        client.send("POST", "/thirdtable/tools/table/ns/t/count", R"({"owner":"bench"})")
            .body();
    expectOk(body);
    benchmark::DoNotOptimize(body.data());
  }
}

void B9_everyPartition(benchmark::State& state) {
  Served& served = servedTable(static_cast<int>(state.range(0)));
  vela::testing::RawHttpClient client = clientOf(served);
  for (auto _ : state) {
    const std::string body =
        client.send("GET", "/thirdtable/tools/table/ns/t/partitions?owner=bench").body();
    expectOk(body);
    benchmark::DoNotOptimize(body.data());
  }
}

BENCHMARK(B9_partitionPage)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(B9_tableCount)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(B9_everyPartition)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  servers().clear();
  benchmark::Shutdown();
  return 0;
}
