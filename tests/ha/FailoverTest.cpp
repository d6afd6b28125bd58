// The service on PostgreSQL with automatic failover, each database node a
// host of its own (scripts/ha: network namespaces, a monitor, a primary and
// its synchronous standby). Writers keep writing through two instances
// while each fault happens VELA_HA_REPEATS times (2 unless set); after each,
// the surviving primary must hold every acknowledged write exactly once, no
// half batch, no version of a row won twice; every request that could not
// be served must have got the service error; both instances must serve
// again without a restart; every write, sent again under its request
// identity after a failed answer, is applied exactly once. The time until
// writes are served again, until the cluster is back on two copies, and the
// writes sent again are printed per fault, and the cost of the
// synchronous standby against the primary alone, measured side by side.
// Then the WAL archive: a failing archive shows in an instance's metrics and
// health answer, and a restore to a moment holds what was acknowledged
// before it and nothing sent after it.
//
// Runs inside scripts/ha run, in its app namespace (VELA_HA_STATE, VELA_HA_URI).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include "ProtocolClient.h"
#include "Ledger.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "WireCodes.h"
#include "Writers.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;
constexpr int kWriters = 4;

std::string environment(const char* name, const char* otherwise = "") {
  const char* value = std::getenv(name);
  return value ? value : otherwise;
}

int repeats() { return std::max(1, std::atoi(environment("VELA_HA_REPEATS", "2").c_str())); }

// scripts/ha VERB STATE ARGUMENTS with the run's state folder; returns what
// it printed, its exit status in status.
std::string ha(const std::string& verb, const std::string& arguments = "",
               int* status = nullptr) {
  CommandRun run = runCommand(std::string(VELA_SCRIPTS_DIR) + "/ha " + verb + " " +
                              environment("VELA_HA_STATE") + " " + arguments);
  if (status) *status = run.status;
  while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
  return run.output;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// GET path of the instance's admin side; its body ("" when unanswered).
std::string adminGet(uint16_t port, const std::string& path) {
  ProtocolClient client(port, kOwner);
  return client.send("GET", path, "").body;
}

// The instance's metrics say "name value".
bool metricIs(uint16_t port, const std::string& name, int value) {
  return adminGet(port, "/__admin/metrics").find("\n" + name + " " + std::to_string(value) + "\n") !=
         std::string::npos;
}

bool healthSays(uint16_t port, const std::string& status) {
  return adminGet(port, "/__admin/health").find("\"status\":\"" + status + "\"") !=
         std::string::npos;
}

// One instance on the cluster's URI, started again on the same port.
class Instance {
 public:
  explicit Instance(std::string uri) : uri_(std::move(uri)) { start("127.0.0.1:0"); }
  uint16_t port() const { return port_; }
  void kill() { server_->kill(); }
  void start() { start("127.0.0.1:" + std::to_string(port_)); }

 private:
  void start(const std::string& listen) {
    ServerProcess::Options options;
    options.database = uri_;
    options.listen = listen;
    // It waits for a primary when a failover is under way.
    options.startTimeout = 60s;
    server_ = std::make_unique<ServerProcess>(options);
    port_ = server_->port();
  }
  std::string uri_;
  std::unique_ptr<ServerProcess> server_;
  uint16_t port_ = 0;
};

// The writers' table in namespace ns, with its hot rows.
void makeTable(uint16_t port, const std::string& ns) {
  ProtocolClient setup(port, kOwner);
  ASSERT_EQ(setup.createNamespace(ns).code, kOk);
  ASSERT_EQ(setup.createTable(ns, "t").code, kOk);
  for (int row = 0; row < kHotRows; ++row) {
    ASSERT_EQ(setup.addRows(ns, "t", rowJson("hot", hotRowKey(row), 0)).code, kOk);
  }
}

class FailoverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    uri_ = environment("VELA_HA_URI");
    ASSERT_FALSE(uri_.empty()) << "run through scripts/ha run";
    for (int i = 0; i < 2; ++i) instances_.push_back(std::make_unique<Instance>(uri_));
    // A namespace of this run's own: a cluster may be used again.
    ns_ = "ha" + std::to_string(::getpid());
    ASSERT_NO_FATAL_FAILURE(makeTable(instances_[0]->port(), ns_));
    ledger_ = std::make_unique<Ledger>();
    writers_ = std::make_unique<Writers>(
        *ledger_, std::vector<uint16_t>{instances_[0]->port(), instances_[1]->port()}, kWriters,
        ns_);
  }
  static void TearDownTestSuite() {
    writers_.reset();
    instances_.clear();
  }

  struct Nodes {
    std::string primary;
    std::string standby;
  };

  // Runs the fault repeats() times: inject, measure until writes are served
  // again, recover, and audit the surviving primary.
  // inject returns the moment the fault took effect.
  void runFault(const std::string& name,
                const std::function<Clock::time_point(const Nodes&)>& inject,
                const std::function<void(const Nodes&)>& recover) {
    std::string windows, oneCopies, applied, resent;
    for (int round = 0; round < repeats(); ++round) {
      SCOPED_TRACE(name + ", round " + std::to_string(round));
      int status = 0;
      const std::string ready = ha("wait-ready", "120", &status);
      ASSERT_EQ(status, 0) << ready;
      Nodes nodes{ha("primary"), ""};
      ASSERT_TRUE(nodes.primary == "db1" || nodes.primary == "db2") << nodes.primary;
      nodes.standby = nodes.primary == "db1" ? "db2" : "db1";
      const Clock::time_point before = Clock::now();
      ASSERT_TRUE(waitFor([&] { return ledger_->acknowledgedSince(before) >= 10; }, 30s))
          << "no writes before the fault";

      const Clock::time_point fault = inject(nodes);
      double window = -1;
      EXPECT_TRUE(waitFor([&] { return (window = ledger_->secondsUntilWritesAfter(fault)) >= 0; },
                          90s))
          << "writes were not served again";
      recover(nodes);
      const std::string back = ha("wait-ready", "120", &status);
      ASSERT_EQ(status, 0) << back;
      // From writes served again (on one copy, whatever the fault) to both
      // copies again.
      const double oneCopy = std::chrono::duration<double>(Clock::now() - fault).count() - window;
      // Both instances serve again, without a restart.
      const Clock::time_point recovered = Clock::now();
      for (int writer = 0; writer < 2; ++writer) {
        EXPECT_TRUE(
            waitFor([&] { return ledger_->acknowledgedSince(recovered, writer) > 0; }, 30s))
            << "instance " << writer << " serves no writes after the recovery";
      }
      const Audit audit = auditAgainst(*ledger_, uri_, ns_);
      const std::vector<std::string>& faults = audit.faults;
      for (std::size_t i = 0; i < faults.size() && i < 10; ++i) ADD_FAILURE() << faults[i];
      EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
      // The writers send a write again under its identity until it is
      // answered: none may end answered with a failure yet applied, and one
      // whose lost first answer was a success is acknowledged, not refused
      // as a second copy (that would be a wrong answer above).
      const int appliedThoughFailed = audit.appliedThoughFailed - appliedThoughFailed_;
      appliedThoughFailed_ = audit.appliedThoughFailed;
      EXPECT_EQ(appliedThoughFailed, 0) << "batches answered with a failure that were applied";
      const int retried = ledger_->acknowledgedAfterRetries() - retried_;
      retried_ += retried;
      char text[96];
      std::snprintf(text, sizeof text, " %.1f", window);
      windows += text;
      std::snprintf(text, sizeof text, " %.1f", oneCopy);
      oneCopies += text;
      applied += " " + std::to_string(appliedThoughFailed);
      resent += " " + std::to_string(retried);
    }
    std::printf("ha-report: %s: writes served again after%s s; back on two copies%s s later; "
                "batches sent again after a failed answer, then acknowledged once:%s; answered "
                "with a failure but applied:%s (batches acknowledged so far: %d)\n",
                name.c_str(), windows.c_str(), oneCopies.c_str(), resent.c_str(), applied.c_str(),
                ledger_->acknowledgedSince(Clock::time_point()));
  }

  static std::string uri_;
  static std::string ns_;
  static std::vector<std::unique_ptr<Instance>> instances_;
  static std::unique_ptr<Ledger> ledger_;
  static std::unique_ptr<Writers> writers_;
  static int appliedThoughFailed_;
  static int retried_;
};

std::string FailoverTest::uri_;
std::string FailoverTest::ns_;
std::vector<std::unique_ptr<Instance>> FailoverTest::instances_;
std::unique_ptr<Ledger> FailoverTest::ledger_;
std::unique_ptr<Writers> FailoverTest::writers_;
int FailoverTest::appliedThoughFailed_ = 0;
int FailoverTest::retried_ = 0;

// Runs the fault's command; returns when it is done.
Clock::time_point expectDone(const std::string& verb, const std::string& node) {
  int status = 0;
  const std::string output = ha(verb, node, &status);
  EXPECT_EQ(status, 0) << verb << " " << node << ": " << output;
  return Clock::now();
}

// Cut off from the monitor and its standby, the primary is still reached
// by the instances: it must stop acknowledging (its commits wait for the
// standby) and step down in seconds, so that their writes go to the new
// primary instead of hanging. First of the faults, so that its first round
// cuts the node that has been primary since the cluster was made (whose
// keeper alone did not step it down: scripts/ha's fence does).
TEST_F(FailoverTest, PrimaryCutFromMonitorAndStandby) {
  runFault(
      "the primary cut off from the monitor and the standby",
      [](const Nodes& nodes) { return expectDone("cut", nodes.primary + " mon " + nodes.standby); },
      [](const Nodes& nodes) { expectDone("heal", nodes.primary); });
}

TEST_F(FailoverTest, PrimaryPostmasterKilled) {
  runFault(
      "kill -9 of the primary's postmaster",
      [](const Nodes& nodes) { return expectDone("kill-postmaster", nodes.primary); },
      [](const Nodes&) {});
}

TEST_F(FailoverTest, PrimaryPartitionedWhileClientsWrite) {
  runFault(
      "network partition of the primary",
      [](const Nodes& nodes) { return expectDone("partition", nodes.primary); },
      [](const Nodes& nodes) { expectDone("heal", nodes.primary); });
}

// While the standby is away the primary acknowledges alone: an instance
// says so in its metrics and health answer, and no longer once it is back.
TEST_F(FailoverTest, StandbyLostWhilePrimaryServes) {
  const uint16_t port = instances_[1]->port();
  runFault(
      "standby lost",
      [port](const Nodes& nodes) {
        const Clock::time_point lost = expectDone("crash", nodes.standby);
        EXPECT_TRUE(waitFor([&] { return metricIs(port, "velatable_store_commits_wait_for_standby", 0); },
                            30s))
            << "the metrics do not say that the primary acknowledges alone";
        EXPECT_TRUE(healthSays(port, "degraded"));
        return lost;
      },
      [port](const Nodes& nodes) {
        expectDone("boot", nodes.standby);
        EXPECT_TRUE(waitFor([&] { return metricIs(port, "velatable_store_commits_wait_for_standby", 1); },
                            120s))
            << "the metrics do not say that the standby is back";
        EXPECT_TRUE(waitFor([&] { return healthSays(port, "ok"); }, 10s));
      });
}

TEST_F(FailoverTest, InstanceKilledDuringFailover) {
  runFault(
      "instance killed during failover",
      [](const Nodes& nodes) {
        const Clock::time_point partitioned = expectDone("partition", nodes.primary);
        // In the middle of the failover: the monitor has not promoted yet.
        std::this_thread::sleep_for(2s);
        writers_->allowSilence(true);
        instances_[0]->kill();
        const Clock::time_point killed = Clock::now();
        // Started again at once, it waits for the new primary by itself.
        instances_[0]->start();
        std::printf("ha-report: killed instance serving again after %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - killed).count());
        return partitioned;
      },
      [](const Nodes& nodes) {
        expectDone("heal", nodes.primary);
        writers_->allowSilence(false);
      });
}

// The primary's WAL archive refuses writes (a full disk, a lost mount):
// every instance's metrics and health answer say so while it lasts.
TEST_F(FailoverTest, FailingWalArchiveShows) {
  int status = 0;
  ASSERT_EQ((ha("wait-ready", "120", &status), status), 0);
  const uint16_t port = instances_[0]->port();
  ASSERT_TRUE(waitFor([&] { return metricIs(port, "velatable_store_wal_archive_failing", 0); }, 30s));
  // Closes the segment the writers fill, so that it is archived at once.
  const auto switchSegment = [&] { server::pg::Connection(uri_).run("SELECT pg_switch_wal()"); };
  expectDone("break-archive", "");
  switchSegment();
  EXPECT_TRUE(waitFor([&] { return metricIs(port, "velatable_store_wal_archive_failing", 1); }, 30s))
      << adminGet(port, "/__admin/metrics");
  EXPECT_TRUE(healthSays(port, "degraded")) << adminGet(port, "/__admin/health");
  expectDone("mend-archive", "");
  switchSegment();
  EXPECT_TRUE(waitFor([&] { return metricIs(port, "velatable_store_wal_archive_failing", 0); }, 60s));
  EXPECT_TRUE(healthSays(port, "ok")) << adminGet(port, "/__admin/health");
}

// The database as it was at a moment while the writers wrote, restored from
// the start's backup and the archived WAL of every timeline the failovers
// above made; a moment the archive cannot give is refused.
TEST_F(FailoverTest, RestoreToAMoment) {
  int status = 0;
  ASSERT_EQ((ha("wait-ready", "120", &status), status), 0);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(waitFor([&] { return ledger_->acknowledgedSince(start) >= 10; }, 30s));
  const Clock::time_point before = Clock::now();
  const double moment =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Clock::time_point after = Clock::now();
  ASSERT_TRUE(waitFor([&] { return ledger_->acknowledgedSince(after) >= 10; }, 30s));

  char time[40];
  std::snprintf(time, sizeof time, "@%.6f", moment);
  const std::string target = environment("VELA_HA_STATE") + "/restored";
  const std::string said = ha("restore", std::string(time) + " " + target + " 5432", &status);
  ASSERT_EQ(status, 0) << said;
  // The URI is its last line.
  const std::string uri = said.substr(said.rfind('\n') + 1);
  int acknowledgedBefore = 0, sentAfter = 0;
  const std::vector<std::string> faults =
      auditRestored(*ledger_, uri, ns_, before, after, &acknowledgedBefore, &sentAfter);
  for (std::size_t i = 0; i < faults.size() && i < 10; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
  EXPECT_GT(acknowledgedBefore, 0);
  EXPECT_GT(sentAfter, 0);
  std::printf("ha-report: restored to a moment: %d batches acknowledged before it there, %d sent "
              "after it not\n",
              acknowledgedBefore, sentAfter);
  runCommand("runuser -u postgres -- " + environment("VELA_PG_BIN", "/usr/lib/postgresql/15/bin") +
             "/pg_ctl -D " + target + " stop -m fast");

  const struct {
    std::string time;
    std::string says;
  } refused[] = {
      {"@1", "is before the end of the first backup"},
      {"@" + std::to_string(static_cast<long long>(moment) + 3600), "is after the last archived WAL"},
  };
  for (const auto& refusal : refused) {
    SCOPED_TRACE(refusal.time);
    const std::string said = ha("restore", refusal.time + " " + target + "-refused 5433", &status);
    EXPECT_EQ(status, 3) << said;
    EXPECT_NE(said.find(refusal.says), std::string::npos) << said;
  }
}

// Writes per second through one instance with the synchronous standby, and
// through one whose sessions commit on the primary alone
// (synchronous_commit = local), in alternating rounds of one run.
TEST(SynchronousReplicationCost, SideBySide) {
  const std::string uri = environment("VELA_HA_URI");
  ASSERT_EQ(ha("wait-ready", "120").find("ha:"), std::string::npos);
  Instance synchronous(uri);
  Instance alone(uri + "&options=-csynchronous_commit%3Dlocal");
  constexpr int kRounds = 3;
  const auto round = std::chrono::seconds(3);
  double totals[2] = {0, 0};
  for (int r = 0; r < kRounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      // A table of the round's own: the writers number their rows from 0.
      const std::string ns = "cost" + std::to_string(::getpid()) + "r" + std::to_string(r) +
                             (side == 0 ? "s" : "a");
      ASSERT_NO_FATAL_FAILURE(makeTable(synchronous.port(), ns));
      Ledger ledger;
      const Clock::time_point start = Clock::now();
      Writers writers(ledger, {side == 0 ? synchronous.port() : alone.port()}, kWriters, ns);
      std::this_thread::sleep_for(round);
      writers.stop();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      for (const std::string& wrong : ledger.wrongAnswers()) ADD_FAILURE() << wrong;
      totals[side] += ledger.acknowledgedSince(start) / seconds;
    }
  }
  const double withStandby = totals[0] / kRounds * kRowsPerBatch;
  const double primaryAlone = totals[1] / kRounds * kRowsPerBatch;
  EXPECT_GT(withStandby, 0);
  std::printf("ha-report: rows written per second, %d writers, batches of %d: synchronous standby "
              "%.0f, primary alone %.0f, ratio %.2f\n",
              kWriters, kRowsPerBatch, withStandby, primaryAlone, withStandby / primaryAlone);
}

}  // namespace
}  // namespace testing
}  // namespace vela
