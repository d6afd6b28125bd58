#include "ReadMix.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RawHttpClient.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RawHttpClient;

constexpr int kRowsPerBatch = 1000;
constexpr int kScannedRows = 2000;

std::string rowsBody(const std::string& partition, int first, int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    if (i) rows += ',';
    rows += R"({"partition":")" + partition + R"(","rowKey":"r)" + std::to_string(first + i) +
            R"(","etag":"","force":1,"fields":[{"name":"n","type":1,"value":")" +
            std::to_string(i) + R"("},{"name":"s","type":0,"value":"some text of a row"}]})";
  }
  return R"({"owner":"app1","rows":[)" + rows + "]}";
}

struct Phase {
  std::atomic<bool> running{true};
  std::atomic<std::size_t> writtenRows{0};
  std::vector<std::vector<double>> readMillis;
};

void writeLoop(uint16_t port, int writer, Phase& phase) {
  RawHttpClient client(port);
  const std::string table = "/thirdtable/table/mix/w" + std::to_string(writer) + "/row/batch";
  for (int batch = 0; phase.running; ++batch) {
    client.send("POST", table, rowsBody("p", batch * kRowsPerBatch, kRowsPerBatch));
    phase.writtenRows += kRowsPerBatch;
  }
}

struct Read {
  std::string target;
  std::string body;
};

// A filtered scan that looks at every row of the partition, a page of 100.
const Read kScan{"/thirdtable/table/mix/scanned/data",
                 R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[)"
                 R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"n","type":1,"value":"900"}}]},)"
                 R"("owner":"app1","page":0,"pageSize":100,"partition":"p"})"};
const Read kGetRow{"/thirdtable/table/mix/scanned/rowkeys",
                   R"({"owner":"app1","partition":"p","rowKeys":["r7"]})"};

void readLoop(uint16_t port, const Read& read, std::vector<double>& millis, Phase& phase) {
  RawHttpClient client(port);
  while (phase.running) {
    const auto asked = Clock::now();
    const auto answer = client.send("POST", read.target, read.body);
    if (answer.result_int() != 200) throw std::runtime_error("a read was refused: " + answer.body());
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
  }
}

struct Figures {
  double writerRowsPerSecond = 0;
  double readsPerSecond = 0;
  double readerP50 = 0;
  double readerP99 = 0;
};

Figures runPhase(uint16_t port, std::size_t readers, std::size_t writers,
                 std::chrono::milliseconds span, const Read& read = kScan) {
  Phase phase;
  phase.readMillis.resize(readers);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] { writeLoop(port, static_cast<int>(w), phase); });
  }
  for (std::size_t r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] { readLoop(port, read, phase.readMillis[r], phase); });
  }
  std::this_thread::sleep_for(span);
  phase.running = false;
  for (auto& thread : threads) thread.join();
  std::vector<double> all;
  for (const auto& one : phase.readMillis) all.insert(all.end(), one.begin(), one.end());
  std::sort(all.begin(), all.end());
  Figures figures;
  figures.writerRowsPerSecond =
      static_cast<double>(phase.writtenRows) / std::chrono::duration<double>(span).count();
  figures.readsPerSecond =
      static_cast<double>(all.size()) / std::chrono::duration<double>(span).count();
  if (!all.empty()) {
    figures.readerP50 = all[all.size() / 2];
    figures.readerP99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return figures;
}

void prepare(uint16_t port, std::size_t writers) {
  RawHttpClient setup(port);
  setup.send("POST", "/thirdtable/namespace/mix?owner=app1", "null");
  setup.send("POST", "/thirdtable/table/mix/scanned?owner=app1", "null");
  for (std::size_t w = 0; w < std::max<std::size_t>(writers, 1); ++w) {
    setup.send("POST", "/thirdtable/table/mix/w" + std::to_string(w) + "?owner=app1", "null");
  }
  for (int first = 0; first < kScannedRows; first += kRowsPerBatch) {
    setup.send("POST", "/thirdtable/table/mix/scanned/row/batch",
               rowsBody("p", first, kRowsPerBatch));
  }
}

}  // namespace

int readRate(uint16_t port, std::size_t clients, const std::string& kind,
             std::chrono::milliseconds span) {
  prepare(port, 0);
  const Figures figures = runPhase(port, clients, 0, span, kind == "get" ? kGetRow : kScan);
  std::printf("reads: %zu clients, %s: %.0f reads/s, p50 %.2f ms, p99 %.2f ms\n", clients,
              kind == "get" ? "getRow of one row" : "filtered page 0 x 100 of 2,000 rows",
              figures.readsPerSecond, figures.readerP50, figures.readerP99);
  return 0;
}

int readMix(uint16_t port, std::size_t readers, std::size_t writers,
            std::chrono::milliseconds span) {
  prepare(port, writers);
  const Figures writerAlone = runPhase(port, 0, 1, span);
  const Figures writerBeside = runPhase(port, readers, 1, span);
  const Figures readersAlone = runPhase(port, readers, 0, span);
  const Figures readersBeside = runPhase(port, readers, writers, span);
  std::printf("mix: one writer alone %.0f rows/s, beside %zu readers %.0f rows/s (%.2fx)\n",
              writerAlone.writerRowsPerSecond, readers, writerBeside.writerRowsPerSecond,
              writerBeside.writerRowsPerSecond / writerAlone.writerRowsPerSecond);
  // The writer's share is no gain if the readers were held back for it.
  std::printf("mix: %zu readers alone %.0f reads/s, beside the writer %.0f reads/s (%.2fx)\n",
              readers, readersAlone.readsPerSecond, writerBeside.readsPerSecond,
              writerBeside.readsPerSecond / readersAlone.readsPerSecond);
  std::printf("mix: %zu readers' p99 alone %.2f ms, beside %zu writers %.2f ms (%.2fx)\n", readers,
              readersAlone.readerP99, writers, readersBeside.readerP99,
              readersBeside.readerP99 / readersAlone.readerP99);
  return 0;
}

}  // namespace bench
}  // namespace vela
