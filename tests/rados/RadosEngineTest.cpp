// What the RADOS backend will take from the engine, checked on a real
// cluster (scripts/ceph): a guarded write applies whole or not at all, a
// missing omap key compares equal to "", counters compare "operand OP
// stored", a stale version is refused, omap pages continue after a key, and
// xattrs read by name may be missing (FAILOK) while a missing object still
// fails the read.
// The cluster's client configuration comes from VELA_CEPH_CONF.
#include <rados/librados.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

librados::bufferlist bytes(const std::string& text) {
  librados::bufferlist list;
  list.append(text);
  return list;
}

class RadosEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* conf = std::getenv("VELA_CEPH_CONF");
    ASSERT_NE(conf, nullptr) << "run through scripts/ceph run";
    ASSERT_EQ(cluster_.init("vela"), 0);
    ASSERT_EQ(cluster_.conf_read_file(conf), 0);
    ASSERT_EQ(cluster_.connect(), 0);
    ASSERT_EQ(cluster_.ioctx_create("vela", io_), 0);
  }
  static void TearDownTestSuite() {
    io_.close();
    cluster_.shutdown();
  }

  // A fresh object for each test, holding the omap keys given.
  std::string object(const std::map<std::string, std::string>& keys) {
    const std::string name =
        std::string("engine-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    io_.remove(name);
    librados::ObjectWriteOperation make;
    make.create(true);
    std::map<std::string, librados::bufferlist> values;
    for (const auto& [key, value] : keys) values[key] = bytes(value);
    make.omap_set(values);
    EXPECT_EQ(io_.operate(name, &make), 0);
    return name;
  }

  std::map<std::string, std::string> omap(const std::string& name) {
    std::map<std::string, librados::bufferlist> values;
    bool more = false;
    int result = 0;
    librados::ObjectReadOperation read;
    read.omap_get_vals2("", 1000, &values, &more, &result);
    EXPECT_EQ(io_.operate(name, &read, nullptr), 0);
    std::map<std::string, std::string> text;
    for (auto& [key, value] : values) text[key] = value.to_str();
    return text;
  }

  static librados::Rados cluster_;
  static librados::IoCtx io_;
};

librados::Rados RadosEngineTest::cluster_;
librados::IoCtx RadosEngineTest::io_;

TEST_F(RadosEngineTest, AFailedGuardAppliesNothingOfItsOperation) {
  const std::string name = object({{"a", "1"}});
  librados::ObjectWriteOperation op;
  int absentB = 0, absentA = 0;
  op.omap_cmp({{"b", {bytes(""), LIBRADOS_CMPXATTR_OP_EQ}}}, &absentB);  // holds: no "b"
  op.omap_cmp({{"a", {bytes(""), LIBRADOS_CMPXATTR_OP_EQ}}}, &absentA);  // fails: "a" exists
  op.omap_set({{"b", bytes("2")}, {"c", bytes("3")}});
  op.setxattr("version", bytes("7"));
  EXPECT_EQ(io_.operate(name, &op), -ECANCELED);
  EXPECT_EQ(omap(name), (std::map<std::string, std::string>{{"a", "1"}}));
  librados::bufferlist version;
  EXPECT_EQ(io_.getxattr(name, "version", version), -ENODATA);
}

TEST_F(RadosEngineTest, AMissingKeyComparesEqualToEmpty) {
  const std::string name = object({{"a", "1"}});
  librados::ObjectWriteOperation insertIfAbsent;
  int result = 0;
  insertIfAbsent.omap_cmp({{"b", {bytes(""), LIBRADOS_CMPXATTR_OP_EQ}}}, &result);
  insertIfAbsent.omap_set({{"b", bytes("2")}});
  EXPECT_EQ(io_.operate(name, &insertIfAbsent), 0);
  EXPECT_EQ(omap(name), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST_F(RadosEngineTest, CountersCompareOperandAgainstStored) {
  const std::string name = object({});
  librados::ObjectWriteOperation store;
  store.setxattr("count", bytes("5"));
  ASSERT_EQ(io_.operate(name, &store), 0);
  const struct {
    uint8_t op;
    uint64_t operand;
    int expected;
  } cases[] = {
      {LIBRADOS_CMPXATTR_OP_GT, 6, 0},            // 6 > 5
      {LIBRADOS_CMPXATTR_OP_GT, 4, -ECANCELED},   // 4 > 5 is false
      {LIBRADOS_CMPXATTR_OP_LT, 4, 0},            // 4 < 5
      {LIBRADOS_CMPXATTR_OP_EQ, 5, 0},
      {LIBRADOS_CMPXATTR_OP_EQ, 50, -ECANCELED},  // a number, not a prefix of text
  };
  for (const auto& c : cases) {
    librados::ObjectWriteOperation guarded;
    guarded.cmpxattr("count", c.op, c.operand);
    guarded.setxattr("touched", bytes("yes"));
    EXPECT_EQ(io_.operate(name, &guarded), c.expected) << int(c.op) << " " << c.operand;
  }
}

TEST_F(RadosEngineTest, AStaleVersionIsRefused) {
  const std::string name = object({{"a", "1"}});
  const uint64_t seen = io_.get_last_version();
  librados::ObjectWriteOperation later;
  later.omap_set({{"b", bytes("2")}});
  ASSERT_EQ(io_.operate(name, &later), 0);
  librados::ObjectWriteOperation stale;
  stale.assert_version(seen);
  stale.omap_set({{"c", bytes("3")}});
  EXPECT_EQ(io_.operate(name, &stale), -ERANGE);
  EXPECT_EQ(omap(name).count("c"), 0u);
}

TEST_F(RadosEngineTest, XattrsReadByNameMayBeMissingButTheObjectMayNot) {
  const std::string name = object({{"a", "1"}});
  librados::ObjectWriteOperation store;
  store.setxattr("here", bytes("yes"));
  ASSERT_EQ(io_.operate(name, &store), 0);
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the object" : "no object");
    librados::ObjectReadOperation read;
    uint64_t size = 0;
    time_t mtime = 0;
    int statCode = 0, hereCode = 1, absentCode = 1;
    librados::bufferlist here, absent;
    read.stat(&size, &mtime, &statCode);
    read.getxattr("absent", &absent, &absentCode);
    read.set_op_flags2(LIBRADOS_OP_FLAG_FAILOK);
    read.getxattr("here", &here, &hereCode);
    read.set_op_flags2(LIBRADOS_OP_FLAG_FAILOK);
    const int code = io_.operate(exists ? name : name + "-none", &read, nullptr);
    if (!exists) {
      EXPECT_EQ(code, -ENOENT);
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(absentCode, -ENODATA);
    EXPECT_GE(hereCode, 0);
    EXPECT_EQ(here.to_str(), "yes");
  }
}

TEST_F(RadosEngineTest, OmapPagesContinueAfterAKeyInByteOrder) {
  std::map<std::string, std::string> keys;
  for (int i = 0; i < 250; ++i) keys["k" + std::to_string(i)] = "v";
  keys["\xC3\xA9"] = "v";  // past every ASCII key in byte order
  const std::string name = object(keys);
  std::set<std::string> seen;
  std::string after;
  std::string last;
  for (bool more = true; more;) {
    std::map<std::string, librados::bufferlist> page;
    int result = 0;
    librados::ObjectReadOperation read;
    read.omap_get_vals2(after, 100, &page, &more, &result);
    ASSERT_EQ(io_.operate(name, &read, nullptr), 0);
    for (const auto& entry : page) {
      EXPECT_LT(last, entry.first);
      last = entry.first;
      EXPECT_TRUE(seen.insert(entry.first).second) << entry.first;
    }
    if (!page.empty()) after = page.rbegin()->first;
  }
  EXPECT_EQ(seen.size(), keys.size());
  EXPECT_EQ(last, "\xC3\xA9");
}

}  // namespace
