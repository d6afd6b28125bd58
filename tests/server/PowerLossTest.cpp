// Power cuts at random moments under the SQLite store, simulated by the test
// VFS (PowerLossVfs.h): writes not synced are lost (or, in the second mode,
// the last one lands torn). After each cut the file must pass
// PRAGMA integrity_check, every acknowledged batch must be there whole, and
// a batch that was not acknowledged must be wholly there or wholly absent.
// Batches add, update and delete groups of rows; some units are refused
// half-way and must leave nothing. Several units are queued at once, so the
// writer commits them in groups.
//
// VELA_POWER_CUTS sets the number of cuts (default 1000, half of each mode;
// 200 in a sanitized build);
// VELA_POWER_SEED repeats a run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "PowerLossVfs.h"
#include "StorageWaiting.h"
#include "TemporaryDirectory.h"
#include "protocol/ServiceError.h"
#include "domain/StoredFields.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {
namespace {

using testing::PowerLossVfs;

constexpr int kRowsPerGroup = 8;
constexpr int kCutsPerFile = 100;
constexpr int kMaxWaves = 40;

// What a group of rows holds: absent, or every row with field v = value.
struct GroupState {
  bool present = false;
  int64_t value = 0;
  bool operator==(const GroupState& other) const {
    return present == other.present && (!present || value == other.value);
  }
};

std::string describe(const GroupState& state) {
  return state.present ? "present with " + std::to_string(state.value) : "absent";
}

struct Group {
  GroupState state;
  std::optional<GroupState> orElse;  // unacknowledged: either state or orElse
  bool refused = false;              // written by refused units only: always absent
};

std::string partitionOf(int64_t group) { return "g" + std::to_string(group); }

std::string fieldsOf(int64_t value) { return encodeStoredFields({{"v", Value(value)}}); }

int64_t tableIdOf(WriteTransaction& write) { return *write.tableId("ns", "t"); }

// One unit of a wave and what it would make of its group.
struct Op {
  int64_t group;
  GroupState before, after;
  bool refuse = false;
};

Storage::WriteWork workOf(const Op& op) {
  return [op](WriteTransaction& write) {
    const int64_t table = tableIdOf(write);
    const std::string partition = partitionOf(op.group);
    for (int r = 0; r < kRowsPerGroup; ++r) {
      const std::string key = "r" + std::to_string(r);
      const RowAddress address{table, partition, key};
      if (!op.after.present) {
        write.remove(address);
      } else if (op.before.present) {
        write.replaceFields(address, write.newEntityTag(), fieldsOf(op.after.value));
      } else {
        write.put(address, write.newEntityTag(), fieldsOf(op.after.value), std::nullopt);
      }
      if (op.refuse && r == kRowsPerGroup / 2)
        throw ServiceError(ResultCode::RowExists, "refused half-way");
    }
  };
}

// The groups as the file holds them; a group whose rows are partial or
// disagree is a failure.
std::map<int64_t, GroupState> readGroups(const std::string& path, std::string& integrity) {
  Connection connection(path, SQLITE_OPEN_READONLY);
  {
    Query check = connection.query("PRAGMA integrity_check");
    integrity = check.step() ? check.text(0) : "no answer";
  }
  std::map<int64_t, GroupState> groups;
  Query query = connection.query(
      "SELECT partition_key, count(*), min(fields), max(fields) FROM table_rows GROUP BY "
      "partition_key");
  while (query.step()) {
    const int64_t group = std::stoll(query.text(0).substr(1));
    EXPECT_EQ(query.integer(1), kRowsPerGroup) << "group " << group << " is partial";
    EXPECT_EQ(query.text(2), query.text(3)) << "group " << group << " holds two versions";
    const std::vector<Field> fields = decodeStoredFields(query.text(2));
    groups[group] = GroupState{true, std::get<int64_t>(fields.at(0).value)};
  }
  return groups;
}

class PowerLoss {
 public:
  PowerLoss(uint32_t seed) : random_(seed) {}

  void run(int cuts) {
    PowerLossVfs& vfs = PowerLossVfs::instance();
    for (int cut = 0; cut < cuts && !::testing::Test::HasFailure(); ++cut) {
      const auto mode = cut % 2 ? PowerLossVfs::Cut::TearLastWrite : PowerLossVfs::Cut::DropUnsynced;
      if (cut % kCutsPerFile == 0) startFile(cut / kCutsPerFile);
      {
        SqliteStorage storage(path_, 1, PowerLossVfs::kName);
        vfs.arm(std::uniform_int_distribution<uint64_t>(0, 120)(random_));
        for (int wave = 0; wave < kMaxWaves && !vfs.powerIsOff(); ++wave) runWave(storage);
        vfs.arm(0);  // the power goes off now if it has not yet
      }
      vfs.restoreAfterCut(mode);
      check(cut);
    }
  }

  int acknowledged = 0, unacknowledged = 0, refused = 0;

 private:
  void startFile(int index) {
    path_ = directory_.file("power-" + std::to_string(index) + ".db");
    groups_.clear();
    SqliteStorage storage(path_, 1, PowerLossVfs::kName);
    testing::writeAndWait(storage, [](WriteTransaction& write) {
      write.insertNamespace("ns", "o");
      write.insertTable("ns", "t");
    });
  }

  std::optional<int64_t> presentGroup(std::set<int64_t>& taken) {
    std::vector<int64_t> candidates;
    for (const auto& entry : groups_) {
      if (entry.second.state.present && !entry.second.orElse && !taken.count(entry.first))
        candidates.push_back(entry.first);
    }
    if (candidates.empty()) return std::nullopt;
    return candidates[random_() % candidates.size()];
  }

  Op nextOp(std::set<int64_t>& taken) {
    const unsigned kind = random_() % 100;
    if (kind >= 40 && kind < 85) {
      if (std::optional<int64_t> group = presentGroup(taken)) {
        taken.insert(*group);
        const GroupState before = groups_[*group].state;
        if (kind < 65) return Op{*group, before, GroupState{true, nextGroup_++}};
        return Op{*group, before, GroupState{}};
      }
    }
    const int64_t group = nextGroup_++;
    return Op{group, GroupState{}, GroupState{true, group}, kind >= 85};
  }

  void runWave(SqliteStorage& storage) {
    const int units = 1 + static_cast<int>(random_() % 6);
    std::set<int64_t> taken;
    std::vector<Op> ops;
    std::vector<std::future<std::exception_ptr>> outcomes;
    for (int u = 0; u < units; ++u) {
      ops.push_back(nextOp(taken));
      auto promise = std::make_shared<std::promise<std::exception_ptr>>();
      outcomes.push_back(promise->get_future());
      storage.submit(workOf(ops.back()),
                     [promise](std::exception_ptr error) { promise->set_value(error); });
    }
    for (int u = 0; u < units; ++u) {
      const Op& op = ops[static_cast<std::size_t>(u)];
      const std::exception_ptr error = outcomes[static_cast<std::size_t>(u)].get();
      Group& group = groups_[op.group];
      if (op.refuse) {
        group.refused = true;
        ++refused;
        EXPECT_TRUE(error) << "a refused unit is never acknowledged";
      } else if (!error) {
        group.state = op.after;
        ++acknowledged;
      } else {
        group.state = op.before;
        group.orElse = op.after;
        ++unacknowledged;
      }
    }
  }

  void check(int cut) {
    std::string integrity;
    const std::map<int64_t, GroupState> found = readGroups(path_, integrity);
    ASSERT_EQ(integrity, "ok") << "cut " << cut;
    for (auto& entry : groups_) {
      Group& group = entry.second;
      const auto it = found.find(entry.first);
      const GroupState observed = it == found.end() ? GroupState{} : it->second;
      if (group.refused) {
        EXPECT_FALSE(observed.present) << "cut " << cut << ": refused group " << entry.first;
        continue;
      }
      if (group.orElse) {
        EXPECT_TRUE(observed == group.state || observed == *group.orElse)
            << "cut " << cut << ": unacknowledged group " << entry.first << " is "
            << describe(observed) << ", neither " << describe(group.state) << " nor "
            << describe(*group.orElse);
      } else {
        EXPECT_TRUE(observed == group.state)
            << "cut " << cut << ": acknowledged group " << entry.first << " is "
            << describe(observed) << ", not " << describe(group.state);
      }
      group.state = observed;
      group.orElse.reset();
    }
    for (const auto& entry : found) {
      EXPECT_TRUE(groups_.count(entry.first)) << "group " << entry.first << " came from nowhere";
    }
  }

  std::mt19937 random_;
  vela::testing::TemporaryDirectory directory_;
  std::string path_;
  std::map<int64_t, Group> groups_;
  int64_t nextGroup_ = 1;
};

#ifndef VELA_POWER_CUTS_DEFAULT
#define VELA_POWER_CUTS_DEFAULT 1000
#endif

int envOr(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

TEST(PowerLossTest, AcknowledgedBatchesSurviveAndNoBatchIsHalfThere) {
  const int cuts = envOr("VELA_POWER_CUTS", VELA_POWER_CUTS_DEFAULT);
  const char* seedText = std::getenv("VELA_POWER_SEED");
  const auto seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                             : static_cast<uint32_t>(std::random_device()());
  PowerLoss run(seed);
  run.run(cuts);
  std::cout << "[ power    ] " << cuts << " cuts, VELA_POWER_SEED=" << seed << ": "
            << run.acknowledged << " units acknowledged, " << run.unacknowledged
            << " cut off, " << run.refused << " refused" << std::endl;
  EXPECT_GT(run.acknowledged, cuts) << "the cuts came too early to test anything";
  EXPECT_GT(run.unacknowledged, 0) << "no cut fell inside a commit";
}

// The units waiting at once share one commit: as many syncs as for one unit
// alone. And when that commit fails, every unit of the group hears it.
TEST(PowerLossTest, WaitingUnitsShareOneCommitAndAFailedCommitFailsThemAll) {
  PowerLossVfs& vfs = PowerLossVfs::instance();
  vela::testing::TemporaryDirectory directory;
  const std::string path = directory.file("group.db");
  {
  SqliteStorage storage(path, 1, PowerLossVfs::kName);
  testing::writeAndWait(storage, [](WriteTransaction& write) {
    write.insertNamespace("ns", "o");
    write.insertTable("ns", "t");
  });
  const auto lone = [&](int64_t group) {
    const uint64_t before = vfs.syncs();
    testing::writeAndWait(storage, workOf(Op{group, {}, {true, group}}));
    return vfs.syncs() - before;
  };
  lone(1);
  const uint64_t syncsOfOneCommit = lone(2);
  ASSERT_GT(syncsOfOneCommit, 0u);

  // The writer is held inside a unit while the others queue up behind it.
  const auto groupBehindGate = [&](int64_t firstGroup, bool cutBeforeCommit) {
    std::promise<void> gateOpen, writerHeld;
    std::shared_future<void> open = gateOpen.get_future().share();
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> isHeld = held->get_future();
    storage.submit([open, held](WriteTransaction&) {
      held->set_value();
      open.wait();
    }, [](std::exception_ptr) {});
    isHeld.wait();
    std::vector<std::future<std::exception_ptr>> outcomes;
    for (int64_t g = firstGroup; g < firstGroup + 8; ++g) {
      auto promise = std::make_shared<std::promise<std::exception_ptr>>();
      outcomes.push_back(promise->get_future());
      storage.submit(workOf(Op{g, {}, {true, g}}),
                     [promise](std::exception_ptr error) { promise->set_value(error); });
    }
    const uint64_t before = vfs.syncs();
    if (cutBeforeCommit) vfs.arm(0);  // the gate's own commit is the first to fail
    gateOpen.set_value();
    std::vector<std::exception_ptr> errors;
    for (auto& outcome : outcomes) errors.push_back(outcome.get());
    return std::make_pair(vfs.syncs() - before, errors);
  };
  const auto shared = groupBehindGate(10, false);
  // The gate wrote nothing, so its commit syncs nothing.
  EXPECT_EQ(shared.first, syncsOfOneCommit) << "one commit for all eight";
  for (const auto& error : shared.second) EXPECT_FALSE(error);

  const auto failed = groupBehindGate(20, true);
  for (const auto& error : failed.second) EXPECT_TRUE(error) << "every unit of the group fails";
  }
  vfs.restoreAfterCut(PowerLossVfs::Cut::DropUnsynced);
  std::string integrity;
  const std::map<int64_t, GroupState> found = readGroups(path, integrity);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(found.size(), 10u) << "groups 1, 2 and 10..17; none of 20..27";
}

}  // namespace
}  // namespace server
}  // namespace vela
