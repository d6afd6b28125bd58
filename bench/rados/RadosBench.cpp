// B16: the service on RADOS beside raw librados on the same cluster, in one
// run: interleaved rounds, a ratio per round. Run in the clients'
// namespace of a cluster of scripts/ceph, which sets VELA_CEPH_CONF:
//
//   scripts/ceph run build/bench/rados/vela-rados-bench --server build/server/velatable-server
//     [--rounds N] [--batches N] [--instances 1,2,4] [--only writes|scans|instances|ops]
//     [--report FILE]
//
// - writes: 16 clients, each batch 1,000 new rows into the client's own
//   partition, through velatable-server (addRows) against RawRados's one
//   guarded op per batch on 16 threads of one kept connection;
// - scans: a 100k-row partition read whole in 1,000-row pages (continuation
//   "after"), one reader and 16 at once, against omap_get_vals2 paging of
//   the very object the service keeps the partition in;
// - instances: the writes again through 1, 2 and 4 servers on one pool;
// - ops: the cluster's read and write ops per batch, from the pool's stats.
// Every figure comes with the CPU the server(s), the OSDs and this process
// (the clients and the raw side) used, in cores, and the load average.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Fixed.h"
#include "ProcessUsage.h"
#include "RawHttpClient.h"
#include "RawRados.h"
#include "RoundTable.h"
#include "ServerProcess.h"
#include "ServiceLoad.h"
#include "storage/rados/Layout.h"

namespace vela {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace layout = vela::server::rados;

constexpr int kClients = 16;
constexpr int64_t kBatch = 1000;
constexpr int64_t kScanRows = 100000;
constexpr uint64_t kPage = 1000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
  std::string server;
  std::string report;
  std::string only;
  int rounds = 5;
  int batches = 6;  // per client per round
  std::vector<int> instances{1, 2, 4};
};

// CPU seconds of the OSD daemons of this run's cluster: the ceph-osd
// processes whose command line names its state folder (other clusters may
// run on the machine).
double osdCpuSeconds() {
  static const std::string state = [] {
    const char* conf = std::getenv("VELA_CEPH_CONF");
    const std::string path = conf ? conf : "";
    return path.substr(0, path.find_last_of('/') + 1);
  }();
  double total = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "ceph-osd") continue;
    std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string line((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    if (!state.empty() && line.find(state) != std::string::npos) total += testing::cpuSeconds(pid);
  }
  closedir(proc);
  return total;
}

double selfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Cores used over a measure, by who used them.
struct Cores {
  double servers = 0, osds = 0, self = 0, load = 0;
  std::string text() const {
    return "server " + fixed(servers, 1) + ", OSDs " + fixed(osds, 1) + ", bench " + fixed(self, 1) +
           " (load " + fixed(load, 1) + ")";
  }
};

class CoreMeter {
 public:
  explicit CoreMeter(const std::vector<pid_t>& servers) : servers_(servers) {
    for (pid_t pid : servers_) serverCpu_ += testing::cpuSeconds(pid);
    osdCpu_ = osdCpuSeconds();
    selfCpu_ = selfCpuSeconds();
    start_ = Clock::now();
  }
  Cores stop() const {
    const double wall = secondsSince(start_);
    double serverCpu = 0;
    for (pid_t pid : servers_) serverCpu += testing::cpuSeconds(pid);
    Cores cores;
    cores.servers = (serverCpu - serverCpu_) / wall;
    cores.osds = (osdCpuSeconds() - osdCpu_) / wall;
    cores.self = (selfCpuSeconds() - selfCpu_) / wall;
    cores.load = loadAverage();
    return cores;
  }

 private:
  std::vector<pid_t> servers_;
  double serverCpu_ = 0, osdCpu_ = 0, selfCpu_ = 0;
  Clock::time_point start_;
};

// Runs body(i) on n threads at once; the seconds they took together.
double together(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      try {
        body(i);
      } catch (...) {
        failures[static_cast<std::size_t>(i)] = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = secondsSince(start);
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return seconds;
}

// One side first in even rounds, the other in odd ones, so that a drift of
// the machine over the run falls on both.
void interleaved(int round, const std::function<void()>& service, const std::function<void()>& raw) {
  (round % 2 == 0 ? service : raw)();
  (round % 2 == 0 ? raw : service)();
}

// The rows of a scan answer and, when more follow, the row key to go on after.
int64_t scanChainPage(Client& client, const std::string& table, const std::string& after,
                      std::string& next) {
  std::string body = R"({"owner":"bench","partition":"p","page":0,"pageSize":)" + std::to_string(kPage);
  if (!after.empty()) body += R"(,"after":{"partition":"p","rowKey":")" + after + R"("})";
  body += R"(,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})";
  const auto response = client.send("POST", "/thirdtable/tools/table/bench/" + table + "/scan", body);
  const std::string& text = response.body();
  if (text.find("\"code\":10000") == std::string::npos)
    throw std::runtime_error("scan: " + text.substr(0, 300));
  int64_t rows = 0;
  for (std::size_t at = text.find("\"rowKey\""); at != std::string::npos; at = text.find("\"rowKey\"", at + 1))
    ++rows;
  next.clear();
  const std::size_t nextAt = text.find("\"next\":");
  if (nextAt != std::string::npos) {
    --rows;  // the next's own rowKey
    const std::size_t key = text.find("\"rowKey\":\"", nextAt);
    const std::size_t from = key + 10;
    next = text.substr(from, text.find('"', from) - from);
  }
  return rows;
}

// Every row of partition "p" of table, one page after another; the rows read.
int64_t scanWhole(Client& client, const std::string& table) {
  std::string after, next;
  int64_t rows = 0;
  for (;;) {
    rows += scanChainPage(client, table, after, next);
    if (next.empty()) return rows;
    after = next;
  }
}

class Bench {
 public:
  explicit Bench(Options options) : options_(std::move(options)) {
    const char* conf = std::getenv("VELA_CEPH_CONF");
    if (!conf) throw std::runtime_error("VELA_CEPH_CONF is not set: run under scripts/ceph run");
    conf_ = conf;
    const std::string run = std::to_string(getpid());
    uri_ = "rados://vela?conf=" + conf_ + "&id=vela&namespace=b16-" + run;
    raw_ = std::make_unique<RawRados>(conf_, "vela", "vela", "b16raw-" + run);
    peek_ = std::make_unique<RawRados>(conf_, "vela", "vela", "b16-" + run);
    startServers(1);
    Client admin(servers_[0]->port());
    call(admin, "POST", "/thirdtable/namespace/bench?owner=bench");
    call(admin, "POST", "/thirdtable/table/bench/w?owner=bench");
    call(admin, "POST", "/thirdtable/table/bench/scan?owner=bench");
    for (int c = 0; c < kClients; ++c)
      call(admin, "POST", "/thirdtable/table/bench/w" + std::to_string(c) + "?owner=bench");
    out_ << "\nThis run: " << std::thread::hardware_concurrency()
         << " processors (`nproc`) shared by the cluster (a monitor, a manager, three OSDs), the "
            "server(s) and this program's clients and raw side; load average "
         << fixed(loadAverage(), 1) << " at the start. "
         << kClients << " clients, batches of " << kBatch << " rows, " << options_.rounds
         << " rounds of " << options_.batches << " batches a client.\n";
  }

  void run() {
    const auto wanted = [&](const char* part) { return options_.only.empty() || options_.only == part; };
    fillScanPartition();
    if (wanted("writes")) writes();
    if (wanted("scans")) scans();
    if (wanted("instances")) instances();
    if (wanted("ops")) ops();
    std::cout << out_.str() << std::flush;
    if (!options_.report.empty()) std::ofstream(options_.report) << out_.str();
  }

 private:
  void startServers(std::size_t count) {
    while (servers_.size() > count) {
      servers_.back()->stop();
      servers_.pop_back();
    }
    while (servers_.size() < count) {
      testing::ServerProcess::Options server;
      server.executable = options_.server;
      server.database = uri_;
      server.onTestStore = false;
      server.startTimeout = std::chrono::milliseconds(60000);
      servers_.push_back(std::make_unique<testing::ServerProcess>(server));
    }
  }

  std::vector<pid_t> serverPids() const {
    std::vector<pid_t> pids;
    for (const auto& server : servers_) pids.push_back(server->pid());
    return pids;
  }

  std::string objectOf(const std::string& table, const std::string& partition) {
    const int64_t id = std::stoll(peek_->value(layout::tablesObject("bench"), table));
    return layout::partitionObject(id, partition);
  }

  void fillScanPartition() {
    Client client(servers_[0]->port());
    client.setResponseDeadline(std::chrono::milliseconds(120000));
    const auto start = Clock::now();
    for (int64_t first = 0; first < kScanRows; first += kBatch) {
      const std::string body = addRowsBody(first, kBatch, "p");
      call(client, "POST", "/thirdtable/table/bench/scan/row/batch", body);
    }
    const double seconds = secondsSince(start);
    scanObject_ = objectOf("scan", "p");
    values_ = peek_->firstValues(scanObject_, kBatch);
    std::size_t bytes = 0;
    for (const std::string& value : values_) bytes += value.size();
    out_ << "\nThe 100k-row partition filled through the service by one client in " << fixed(seconds, 1)
         << " s (" << fixed(kScanRows / seconds / 1000, 1) << "k rows/s); a stored row is "
         << bytes / std::max<std::size_t>(1, values_.size())
         << " bytes, and the raw side writes those very values.\n";
  }

  // Rows/s of kClients clients writing options_.batches batches each, spread
  // over the servers; oneTable: every client in table "w", else its own.
  double serviceWrites(bool oneTable) {
    const int batches = options_.batches;
    const int64_t base = writeBase_;
    writeBase_ += static_cast<int64_t>(batches) * kBatch;
    const double seconds = together(kClients, [&](int c) {
      Client client(servers_[static_cast<std::size_t>(c) % servers_.size()]->port());
      client.setResponseDeadline(std::chrono::milliseconds(120000));
      const std::string table = oneTable ? "w" : "w" + std::to_string(c);
      const std::string path = "/thirdtable/table/bench/" + table + "/row/batch";
      for (int b = 0; b < batches; ++b) {
        const std::string body = addRowsBody(base + b * kBatch, kBatch, "c" + std::to_string(c));
        call(client, "POST", path, body);
      }
    });
    return kClients * batches * kBatch / seconds;
  }

  double rawWrites() {
    const int batches = options_.batches;
    const int64_t base = rawBase_;
    rawBase_ += static_cast<int64_t>(batches) * kBatch;
    const double seconds = together(kClients, [&](int c) {
      const std::string object = "raw.part.c" + std::to_string(c);
      for (int b = 0; b < batches; ++b) {
        const int64_t first = base + b * kBatch;
        raw_->insertBatch(object, first, kBatch, first, values_);
      }
    });
    return kClients * batches * kBatch / seconds;
  }

  void writes() {
    RoundTable table;
    const std::size_t one = table.measure({"16 clients, one table, batches of 1,000", "raw guarded op", "rows/s", true, 0.7});
    const std::size_t own = table.measure({"16 clients, a table each, batches of 1,000", "raw guarded op", "rows/s", true, 0.7});
    std::vector<std::string> cores;
    for (int round = 0; round < options_.rounds; ++round) {
      double service1 = 0, service2 = 0, raw = 0;
      Cores c1, c2, c3;
      const auto measureService = [&] {
        CoreMeter meter(serverPids());
        service1 = serviceWrites(true);
        c1 = meter.stop();
        CoreMeter meter2(serverPids());
        service2 = serviceWrites(false);
        c2 = meter2.stop();
      };
      const auto measureRaw = [&] {
        CoreMeter meter(serverPids());
        raw = rawWrites();
        c3 = meter.stop();
      };
      interleaved(round, measureService, measureRaw);
      table.add(one, service1, raw);
      table.add(own, service2, raw);
      std::cout << "writes round " << round << ": one table " << fixed(service1 / 1000, 1) << "k, a table each "
                << fixed(service2 / 1000, 1) << "k, raw " << fixed(raw / 1000, 1) << "k rows/s" << std::endl;
      cores.push_back("| " + std::to_string(round) + " | " + c1.text() + " | " + c2.text() + " | " + c3.text() + " |");
    }
    out_ << "\n### B16 writes: 16 clients, 1,000-row batches into one partition each\n\n" << table.markdown();
    out_ << "\n| round | cores, one table | cores, a table each | cores, raw |\n|---|---|---|---|\n";
    for (const std::string& line : cores) out_ << line << "\n";
  }

  double serviceScan(int readers) {
    const double seconds = together(readers, [&](int c) {
      Client client(servers_[static_cast<std::size_t>(c) % servers_.size()]->port());
      client.setResponseDeadline(std::chrono::milliseconds(120000));
      const int64_t rows = scanWhole(client, "scan");
      if (rows != kScanRows) throw std::runtime_error("the service scan read " + std::to_string(rows) + " rows");
    });
    return readers * kScanRows / seconds;
  }

  double rawScan(int readers) {
    const double seconds = together(readers, [&](int) {
      const int64_t rows = peek_->scanAll(scanObject_, kPage);
      if (rows != kScanRows) throw std::runtime_error("the raw scan read " + std::to_string(rows) + " rows");
    });
    return readers * kScanRows / seconds;
  }

  void scans() {
    RoundTable table;
    const std::size_t single = table.measure({"one reader, pages of 1,000 of 100k", "raw omap_get_vals2 paging", "rows/s", true, 0.5});
    const std::size_t sixteen = table.measure({"16 readers at once, pages of 1,000 of 100k", "raw omap_get_vals2 paging", "rows/s", true, 0.5});
    std::vector<std::string> cores;
    for (int round = 0; round < options_.rounds; ++round) {
      double s1 = 0, s16 = 0, r1 = 0, r16 = 0;
      Cores cs, cr;
      const auto measureService = [&] {
        s1 = serviceScan(1);
        CoreMeter meter(serverPids());
        s16 = serviceScan(kClients);
        cs = meter.stop();
      };
      const auto measureRaw = [&] {
        r1 = rawScan(1);
        CoreMeter meter(serverPids());
        r16 = rawScan(kClients);
        cr = meter.stop();
      };
      interleaved(round, measureService, measureRaw);
      table.add(single, s1, r1);
      table.add(sixteen, s16, r16);
      std::cout << "scans round " << round << ": service " << fixed(s1 / 1000, 1) << "k / " << fixed(s16 / 1000, 1)
                << "k, raw " << fixed(r1 / 1000, 1) << "k / " << fixed(r16 / 1000, 1) << "k rows/s" << std::endl;
      cores.push_back("| " + std::to_string(round) + " | " + cs.text() + " | " + cr.text() + " |");
    }
    out_ << "\n### B16 scans: a 100k-row partition read whole, pages of 1,000\n\n" << table.markdown();
    out_ << "\n| round | cores, 16 service readers | cores, 16 raw readers |\n|---|---|---|\n";
    for (const std::string& line : cores) out_ << line << "\n";
  }

  void instances() {
    out_ << "\n### B16 instances: the writes through 1, 2 and 4 servers on one pool\n\n"
         << "Clients spread round-robin over the servers; the raw side is the same 16 threads in the "
            "same round. Ratios are medians of the rounds (min–max).\n\n"
         << "| servers | one table rows/s | ratio | a table each rows/s | ratio | raw rows/s | cores, a table each |\n"
         << "|---:|---:|---:|---:|---:|---:|---|\n";
    const int rounds = std::max(1, std::min(options_.rounds, 3));
    for (int count : options_.instances) {
      startServers(static_cast<std::size_t>(count));
      RoundTable table;
      const std::size_t one = table.measure({"one table", "raw", "rows/s", true, 0.7});
      const std::size_t own = table.measure({"a table each", "raw", "rows/s", true, 0.7});
      std::vector<double> s1, s2, raws;
      Cores cores;
      for (int round = 0; round < rounds; ++round) {
        const double raw = rawWrites();
        const double a = serviceWrites(true);
        CoreMeter meter(serverPids());
        const double b = serviceWrites(false);
        cores = meter.stop();
        table.add(one, a, raw);
        table.add(own, b, raw);
        s1.push_back(a);
        s2.push_back(b);
        raws.push_back(raw);
        std::cout << count << " servers round " << round << ": " << fixed(a / 1000, 1) << "k / "
                  << fixed(b / 1000, 1) << "k, raw " << fixed(raw / 1000, 1) << "k rows/s" << std::endl;
      }
      const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      const auto range = [&](std::size_t index) {
        const auto [low, high] = table.ratioRange(index);
        return fixed(table.ratio(index)) + " (" + fixed(low) + "–" + fixed(high) + ")";
      };
      out_ << "| " << count << " | " << fixed(median(s1) / 1000, 1) << "k | " << range(one) << " | "
           << fixed(median(s2) / 1000, 1) << "k | " << range(own) << " | " << fixed(median(raws) / 1000, 1)
           << "k | " << cores.text() << " |\n";
    }
    startServers(1);
  }

  // The pool's ops, once its stats have caught up: they come from the OSDs'
  // reports, a few seconds late.
  std::pair<uint64_t, uint64_t> settledOps() {
    std::pair<uint64_t, uint64_t> last = raw_->poolOps();
    int still = 0;
    for (int i = 0; i < 60 && still < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const auto now = raw_->poolOps();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return last;
  }

  void ops() {
    constexpr int kBatches = 20;
    const auto before = settledOps();
    {
      Client client(servers_[0]->port());
      client.setResponseDeadline(std::chrono::milliseconds(120000));
      for (int b = 0; b < kBatches; ++b)
        call(client, "POST", "/thirdtable/table/bench/w/row/batch",
             addRowsBody(writeBase_ + b * kBatch, kBatch, "ops"));
    }
    const auto service = settledOps();
    for (int b = 0; b < kBatches; ++b) raw_->insertBatch("raw.part.ops", b * kBatch, kBatch, b * kBatch, values_);
    const auto raw = settledOps();
    {
      Client client(servers_[0]->port());
      scanWhole(client, "scan");
    }
    const auto scanned = settledOps();
    peek_->scanAll(scanObject_, kPage);
    const auto rawScanned = settledOps();
    const auto per = [](uint64_t a, uint64_t b, double n) { return fixed(static_cast<double>(b - a) / n, 1); };
    const double pages = static_cast<double>(kScanRows / kPage);
    out_ << "\n### B16 cluster ops (the pool's stats, one client alone)\n\n"
         << "| unit | service reads | service writes | raw reads | raw writes |\n|---|---:|---:|---:|---:|\n"
         << "| a batch of 1,000 into one partition | " << per(before.first, service.first, kBatches) << " | "
         << per(before.second, service.second, kBatches) << " | " << per(service.first, raw.first, kBatches)
         << " | " << per(service.second, raw.second, kBatches) << " |\n"
         << "| a page of 1,000 of a scan | " << per(raw.first, scanned.first, pages) << " | "
         << per(raw.second, scanned.second, pages) << " | " << per(scanned.first, rawScanned.first, pages)
         << " | " << per(scanned.second, rawScanned.second, pages) << " |\n";
  }

  Options options_;
  std::string conf_, uri_;
  std::unique_ptr<RawRados> raw_, peek_;
  std::vector<std::unique_ptr<testing::ServerProcess>> servers_;
  std::string scanObject_;
  std::vector<std::string> values_;
  int64_t writeBase_ = 0, rawBase_ = 0;
  std::ostringstream out_;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--server") {
      options.server = value();
    } else if (arg == "--report") {
      options.report = value();
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--rounds") {
      options.rounds = std::max(1, std::stoi(value()));
    } else if (arg == "--batches") {
      options.batches = std::max(1, std::stoi(value()));
    } else if (arg == "--instances") {
      options.instances.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) options.instances.push_back(std::stoi(item));
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  if (options.server.empty()) options.server = testing::ServerProcess::defaultExecutable();
  return options;
}

}  // namespace
}  // namespace bench
}  // namespace vela

int main(int argc, char** argv) {
  try {
    vela::bench::Bench bench(vela::bench::parse(argc, argv));
    bench.run();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "vela-rados-bench: " << error.what() << std::endl;
    return 1;
  }
}
