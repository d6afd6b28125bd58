// B9: a page of 1,000 partition sizes from tables of 10k, 100k and 1M
// partitions (one row each), side by side in one run, through the real
// velatable-server and the raw keep-alive HTTP client; beside it the 20
// largest partitions, the unfiltered count of the table, and the old form's
// cost (every partition) on the 10k table. The stores are written through
// the storage interface (PartitionFill.h) before the servers open them. On PostgreSQL when VELA_POSTGRES_URI names
// one (scripts/pg run), otherwise on SQLite files in TMPDIR.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PartitionFill.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestStore.h"

namespace {

using vela::testing::partitionName;

// A store whose table ns/t holds partitions partitions of one row each.
void fill(const std::string& location, int partitions) {
  vela::testing::fillPartitions(location, {"bench", "ns", "t", partitions, nullptr});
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

// One request, asked again and again on the table of state.range(0)
// partitions; target from the table's number of partitions.
void askRepeatedly(benchmark::State& state, const std::string& method,
                   const std::function<std::string(int)>& target, const std::string& body = "") {
  Served& served = servedTable(static_cast<int>(state.range(0)));
  vela::testing::RawHttpClient client = clientOf(served);
  const std::string path = target(served.partitions);
  for (auto _ : state) {
    const std::string answer = client.send(method, path, body).body();
    expectOk(answer);
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["partitions"] = served.partitions;
}

constexpr char kTable[] = "/thirdtable/tools/table/ns/t";

// A page from the middle of the table: where a user who scrolled would be.
void B9_partitionPage(benchmark::State& state) {
  askRepeatedly(state, "GET", [](int partitions) {
    return std::string(kTable) + "/partitions?owner=bench&limit=1000&after=" +
           partitionName(partitions / 2);
  });
}

// The chart's question: the 20 partitions that hold the most rows.
void B9_largestPartitions(benchmark::State& state) {
  askRepeatedly(state, "GET",
                [](int) { return std::string(kTable) + "/partitions?owner=bench&largest=20"; });
}

void B9_tableCount(benchmark::State& state) {
  askRepeatedly(
      state, "POST", [](int) { return std::string(kTable) + "/count"; }, R"({"owner":"bench"})");
}

void B9_everyPartition(benchmark::State& state) {
  askRepeatedly(state, "GET",
                [](int) { return std::string(kTable) + "/partitions?owner=bench"; });
}

BENCHMARK(B9_partitionPage)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(B9_largestPartitions)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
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
