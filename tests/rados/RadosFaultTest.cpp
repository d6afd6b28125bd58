// Faults of the cluster and of an instance under load, on a cluster of this
// test's own (scripts/ceph run, ops given up after VELA_CEPH_OP_TIMEOUT=5 s):
// twelve writers send batches of four rows over two partitions, each under
// a request identity and sent again after a failed answer, and conditional
// updates of shared rows, through two velatable-server instances on the
// pool, while
// - an OSD is killed (kill -9) and booted again;
// - the monitor is killed and booted again;
// - an instance is killed, its writers moving to the other, which finishes
//   the dead one's commits (its readers, units and sweeper);
// - two OSDs are killed, the pool below min_size: every request is answered
//   503 with code 10016 and Retry-After within the op time-out, none hangs;
//   once the OSDs are back, writes are served again and the library's
//   client, which retries a 503, gets its write through.
// After each, every acknowledged batch is read back whole, none is half
// there, no version of a shared row was won twice, and no intent, intent
// list entry or lock is left. The stall (longest time with no write
// acknowledged), the time to the first 503 and the time to recovery are
// printed per fault.
#include <gtest/gtest.h>

#include <rados/librados.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "Ledger.h"
#include "ProtocolClient.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "WireCodes.h"
#include "Writers.h"
#include "storage/Database.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RadosUri.h"
#include "vela/Client.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;
constexpr int kWriters = 12;
// A unit's op is given up after this (scripts/ceph's VELA_CEPH_OP_TIMEOUT).
constexpr auto kOpTimeout = 5s;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// scripts/ceph VERB STATE ARGUMENTS; its exit status.
int ceph(const std::string& verb, const std::string& arguments, std::string* output = nullptr) {
  CommandRun run = runCommand(std::string(VELA_SCRIPTS_DIR) + "/ceph " + verb + " " +
                              environment("VELA_CEPH_STATE") + " " + arguments);
  if (output) *output = run.output;
  return run.status;
}

bool waitFor(const std::function<bool()>& done, Clock::duration bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Every OSD up and in, as the monitor says.
bool osdsUp() {
  std::string status;
  return ceph("ceph", "osd stat", &status) == 0 && status.find("3 osds: 3 up") != std::string::npos;
}

// Every placement group in the state wanted ("active": serving, in any
// state of recovery), as the monitor says; its word in status.
bool placementGroupsIn(const std::string& wanted, std::string* status) {
  std::string stat;
  if (ceph("ceph", "pg stat", &stat) != 0) return false;
  if (status) *status = stat;
  // "32 pgs: 20 active+clean, 12 peering; 1.2 MiB data, ..."
  const std::size_t from = stat.find(" pgs: "), to = stat.find(';');
  if (from == std::string::npos || to == std::string::npos || to < from) return false;
  std::istringstream states(stat.substr(from + 6, to - from - 6));
  int matching = 0, count = 0;
  std::string state;
  while (states >> count >> state) {
    if (state.back() == ',') state.pop_back();
    if (wanted == "active" ? state.rfind("active", 0) == 0 : state == wanted) matching += count;
  }
  return matching > 0 && matching == std::atoi(stat.c_str());
}
bool placementGroupsActive(std::string* status) { return placementGroupsIn("active", status); }
// Every copy in place: the recovery of the last fault done.
bool placementGroupsClean(std::string* status) { return placementGroupsIn("active+clean", status); }

// The longest time within [from, to] with no batch acknowledged.
double longestStall(const Ledger& ledger, Clock::time_point from, Clock::time_point to) {
  std::vector<Clock::time_point> answers = {from, to};
  for (const BatchSent& sent : ledger.batches()) {
    if (sent.acknowledged && sent.answeredAt > from && sent.answeredAt < to) answers.push_back(sent.answeredAt);
  }
  std::sort(answers.begin(), answers.end());
  Clock::duration longest{};
  for (std::size_t i = 1; i < answers.size(); ++i) longest = std::max(longest, answers[i] - answers[i - 1]);
  return seconds(longest);
}

// An instance on the pool, on a port of its own.
std::unique_ptr<ServerProcess> startInstance(const std::string& uri) {
  ServerProcess::Options options;
  options.database = uri;
  options.onTestStore = false;
  options.startTimeout = 60s;
  return std::make_unique<ServerProcess>(options);
}

class RadosFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (environment("VELA_CEPH_CONF").empty()) return;
    uri_ = "rados://vela?conf=" + environment("VELA_CEPH_CONF") + "&id=vela";
    // A dead instance's pending unit holds its tables for the lease; five
    // seconds keep the instance fault short (30 s outside tests). The
    // instances sweep every second.
    setenv("VELA_RADOS_INTENT_LEASE", "5", 1);
    setenv("VELA_RADOS_SWEEP_SECONDS", "1", 1);
    for (int i = 0; i < 2; ++i) instances_.push_back(startInstance(uri_));
    // Recovery unthrottled (the OSDs take their sparse files for disks and
    // pause after each object), so that a fault's recovery ends in seconds.
    ceph("ceph", "config set osd osd_recovery_sleep_hdd 0");
  }
  static void TearDownTestSuite() { instances_.clear(); }

  void SetUp() override {
    if (uri_.empty()) GTEST_SKIP() << "run through scripts/ceph run";
    // One fault at a time: the last one's recovery done first.
    const Clock::time_point began = Clock::now();
    std::string pgs;
    ASSERT_TRUE(waitFor([&] { return osdsUp() && placementGroupsClean(&pgs); }, 180s)) << pgs;
    std::printf("[ cluster  ] clean after %.1f s\n", seconds(Clock::now() - began));
    ns_ = std::string("f") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ns_.erase(std::remove_if(ns_.begin(), ns_.end(), [](char c) { return !std::isalnum(c); }), ns_.end());
    ProtocolClient setup(instances_[0]->port(), kOwner, 30s);
    ASSERT_EQ(setup.createNamespace(ns_).code, kOk);
    ASSERT_EQ(setup.createTable(ns_, "t").code, kOk);
    for (int row = 0; row < kHotRows; ++row) {
      ASSERT_EQ(setup.addRows(ns_, "t", rowJson("hot", hotRowKey(row), 0)).code, kOk);
    }
    Writers::Options options;
    options.partitionsPerBatch = 2;
    options.moveOnSilence = true;
    writers_ = std::make_unique<Writers>(ledger_, ports(), kWriters, ns_, options);
  }

  static std::vector<uint16_t> ports() {
    std::vector<uint16_t> all;
    for (const auto& instance : instances_) all.push_back(instance->port());
    return all;
  }

  // Writers go on until at least `count` more batches are acknowledged (or
  // the bound passes).
  void writesGoOn(int count, Clock::duration bound = 30s) {
    const Clock::time_point now = Clock::now();
    EXPECT_TRUE(waitFor([&] { return ledger_.acknowledgedSince(now) >= count; }, bound))
        << "writes were not served again";
  }

  // kill -9 of the daemon under load, writes going on (or not) while it is
  // down, then it booted again and the cluster serving with it; the longest
  // stall and the times printed under label.
  void killAndBoot(const std::string& daemon, const char* label) {
    writesGoOn(100);
    const Clock::time_point fault = Clock::now();
    ASSERT_EQ(ceph("kill", daemon), 0);
    writesGoOn(100);
    const Clock::time_point boot = Clock::now();
    ASSERT_EQ(ceph("boot", daemon), 0);
    EXPECT_TRUE(waitFor(osdsUp, 60s)) << daemon << " did not come back";
    writesGoOn(100);
    std::printf("[ %-8s ] longest stall %.2f s; %.1f s down; back %.1f s after its boot\n", label,
                longestStall(ledger_, fault, Clock::now()), seconds(boot - fault),
                seconds(Clock::now() - boot));
    audit();
  }

  // The writers stopped, the store against the ledger, and nothing of a
  // commit left behind once the sweepers came round.
  void audit() {
    writers_->stop();
    const Audit found = auditStored(ledger_, [&] { return storedBatches(); });
    for (const std::string& fault : found.faults) ADD_FAILURE() << fault;
    int acknowledged = 0;
    for (const BatchSent& sent : ledger_.batches()) acknowledged += sent.acknowledged;
    std::printf("[ %-8s ] %d batches acknowledged, %d sent again after a failed answer, "
                "%d applied though their answer failed\n",
                ns_.c_str(), acknowledged, ledger_.acknowledgedAfterRetries(), found.appliedThoughFailed);
    EXPECT_GT(acknowledged, 0);
    std::vector<std::string> left = {"a listing that never answered"};
    EXPECT_TRUE(waitFor(
        [&] {
          try {
            return (left = unfinished()).empty();
          } catch (const std::exception&) {
            return false;  // a listing given up while placement groups settle
          }
        },
        30s))
        << left.size() << " left, first " << left.front();
  }

  StoredBatches storedBatches() {
    auto storage = server::openStorage(uri_, 1);
    StoredBatches stored;
    for (int attempt = 0;; ++attempt) {
      stored.clear();
      try {
        storage->read([&](server::ReadTransaction& r) {
          const int64_t table = *r.tableId(ns_, "t");
          const server::ScanFilter none{};
          r.scan({table, nullptr, none, {}, 10'000'000}, [&](server::RowRecord&& row) {
            countStoredRow(stored, row.partition, row.rowKey);
            return true;
          });
        });
        return stored;
      } catch (const server::StoreUnavailable&) {
        // A read that met a roll-forward past its cut: read again.
        if (attempt == 20) throw;
      }
    }
  }

  // Intents, intent list entries and locks in the pool.
  std::vector<std::string> unfinished() {
    // A handle of its own each time: one kept from before a fault was seen
    // to time out its listings long after the cluster served again.
    server::rados::RadosCluster cluster(server::rados::parseRadosUri(uri_));
    librados::IoCtx& pool = cluster.pool();
    std::vector<std::string> found;
    for (auto it = pool.nobjects_begin(); it != pool.nobjects_end(); ++it) {
      const std::string name = it->get_oid();
      if (name.rfind("vela.intent.", 0) == 0) found.push_back("intent " + name);
      librados::bufferlist lock;
      if (pool.getxattr(name, "lock", lock) > 0) found.push_back("lock on " + name);
      if (name.rfind("vela.intents.", 0) == 0) {
        std::map<std::string, librados::bufferlist> entries;
        bool more = false;
        pool.omap_get_vals2(name, "", 100, &entries, &more);
        for (const auto& entry : entries) found.push_back("entry " + entry.first);
      }
    }
    return found;
  }

  static std::string uri_;
  static std::vector<std::unique_ptr<ServerProcess>> instances_;
  std::string ns_;
  Ledger ledger_;
  std::unique_ptr<Writers> writers_;
};

std::string RadosFaultTest::uri_;
std::vector<std::unique_ptr<ServerProcess>> RadosFaultTest::instances_;

// The instances' OSD sessions carry on without it; a new session waits.
TEST_F(RadosFaultTest, TheMonitorKilledUnderLoad) { killAndBoot("mon", "mon"); }

TEST_F(RadosFaultTest, AnInstanceKilledUnderLoad) {
  writesGoOn(150);
  const Clock::time_point fault = Clock::now();
  writers_->allowSilence(true);
  instances_[0]->kill();
  // Its writers move to the other; its units on the table are finished there.
  writesGoOn(150);
  const double stall = longestStall(ledger_, fault, Clock::now());
  std::printf("[ instance ] longest stall %.2f s (the intent lease is 5 s here, 30 s by default); "
              "first write after it %.2f s\n",
              stall, ledger_.secondsUntilWritesAfter(fault));
  audit();
  instances_[0] = startInstance(uri_);
}

// Its placement groups' ops wait until the monitor marks it down and
// another OSD leads them.
TEST_F(RadosFaultTest, AnOsdKilledUnderLoad) { killAndBoot("osd0", "osd"); }

TEST_F(RadosFaultTest, ThePoolBelowMinSizeAnswersUnavailableAndRecovers) {
  writesGoOn(100);
  const Clock::time_point fault = Clock::now();
  ASSERT_EQ(ceph("kill", "osd1"), 0);
  ASSERT_EQ(ceph("kill", "osd2"), 0);

  // Probes of both kinds, each answered within the op time-out and a margin
  // for the unit's other ops, as 503 10016 with Retry-After once the
  // cluster stops serving; their batches are in the ledger (writer 99).
  std::optional<Clock::time_point> first503;
  int refusals = 0;
  double slowest = 0;
  for (int probe = 0; refusals < 2 && Clock::now() - fault < 60s; ++probe) {
    RawHttpClient client(ports()[probe % 2]);
    client.setResponseDeadline(60s);
    const bool write = probe % 2 == 0;
    BatchSent sent{99, probe, false, Clock::now(), {}};
    const RawResponse answer =
        write ? client.send("POST", "/thirdtable/table/" + ns_ + "/t/row/batch",
                            "{\"owner\":\"" + std::string(kOwner) + "\",\"rows\":[" +
                                rowJson(batchPartition(99), batchRowKey(probe, 0), probe) + "," +
                                rowJson(batchPartition(99, 1), batchRowKey(probe, 1), probe) + "," +
                                rowJson(batchPartition(99), batchRowKey(probe, 2), probe) + "," +
                                rowJson(batchPartition(99, 1), batchRowKey(probe, 3), probe) + "]}",
                            true, {{"Idempotency-Key", ns_ + "-probe-" + std::to_string(probe)}})
              : client.send("POST", "/thirdtable/table/" + ns_ + "/t/rowkeys",
                            "{\"owner\":\"" + std::string(kOwner) +
                                "\",\"partition\":\"hot\",\"rowKeys\":[\"c0\"]}");
    sent.answeredAt = Clock::now();
    slowest = std::max(slowest, seconds(sent.answeredAt - sent.sentAt));
    EXPECT_LT(sent.answeredAt - sent.sentAt, 3 * kOpTimeout) << "a request hung";
    if (write) {
      sent.acknowledged = answer.result_int() == 200;
      ledger_.batch(sent);
    }
    if (answer.result_int() == 200) continue;
    EXPECT_EQ(answer.result_int(), 503) << answer.body();
    EXPECT_NE(answer.body().find(std::to_string(kUnavailable)), std::string::npos) << answer.body();
    EXPECT_FALSE(answer[boost::beast::http::field::retry_after].empty());
    if (!first503) first503 = sent.answeredAt;
    ++refusals;
  }
  ASSERT_TRUE(first503) << "the pool below min_size went on serving";

  // The library's client, sending a write while it cannot be served, gets
  // it through once the OSDs are back.
  ClientOptions options;
  options.baseAddress = "http://127.0.0.1:" + std::to_string(ports()[1]);
  options.owner = kOwner;
  options.readAttempts = 100;
  options.readRetryBudget = 120s;
  int attempts = 0;
  options.trace = [&](const ExchangeTrace&) { ++attempts; };
  Client library(options);
  std::vector<Record> rows(kRowsPerBatch);
  for (int k = 0; k < kRowsPerBatch; ++k) {
    rows[k].partition = batchPartition(98, k % 2);
    rows[k].rowKey = batchRowKey(0, k);
    rows[k].set("n", int64_t{0});
  }
  BatchSent libraryBatch{98, 0, false, Clock::now(), {}};
  std::thread libraryWrite([&] {
    const Status done = library.addRows(ns_, "t", rows);
    libraryBatch.answeredAt = Clock::now();
    libraryBatch.acknowledged = done.ok();
    if (!done.ok()) ADD_FAILURE() << "the library's write: " << done.error().describe();
  });
  EXPECT_TRUE(waitFor([&] { return attempts >= 2; }, 30s)) << "the library did not retry";

  const Clock::time_point boot = Clock::now();
  ASSERT_EQ(ceph("boot", "osd1"), 0);
  ASSERT_EQ(ceph("boot", "osd2"), 0);
  std::string pgs;
  EXPECT_TRUE(waitFor([&] { return placementGroupsActive(&pgs); }, 90s)) << pgs;
  const double active = seconds(Clock::now() - boot);
  libraryWrite.join();
  ledger_.batch(libraryBatch);
  writesGoOn(100, 60s);
  std::printf("[ min_size ] first 503 %.2f s after the kill; slowest answer %.2f s; %d refusals; "
              "writes again %.2f s after the boot, every placement group active %.1f s after it; "
              "the library's write took %d attempts, through %.2f s after the boot\n",
              seconds(*first503 - fault), slowest, refusals, ledger_.secondsUntilWritesAfter(boot), active,
              attempts, seconds(libraryBatch.answeredAt - boot));
  EXPECT_TRUE(waitFor(osdsUp, 60s));
  audit();
}

}  // namespace
}  // namespace testing
}  // namespace vela
