// The RADOS store's names and forms, without a cluster: every name from
// outside becomes an object name component the OSDs hold (no '.', no byte
// outside [A-Za-z0-9_%~-], bounded length) and distinct names stay
// distinct; rados:// locations are read or refused without repeating a
// secret; stored rows come back as they went in.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "storage/rados/Layout.h"
#include "storage/rados/RadosUri.h"

namespace vela {
namespace server {
namespace rados {
namespace {

// Names the other backends' tests use to catch quoting faults, and the
// ones an object name in particular cannot take as they are.
const std::string kOddNames[] = {
    "",
    "a",
    "A",
    "a.b",
    ".",
    "..",
    "/",
    "a/b",
    "%41",  // the escape of "A" written out: must not meet "A"
    "~",
    "q\"uote",
    "back\\slash",
    "\xC3\xA9",
    "tab\tname",
    "new\nline",
    std::string("nul\0byte", 8),
    std::string(1, '\0'),
    "\xFF",
    "a\xFF\xFF",
    "x\x01",
    "white space",
    std::string(85, 'x'),    // escapes to 85: kept as it is
    std::string(86, '.'),    // escapes to 258: named by its hash
    std::string(1024, '\xFF'),
    std::string(1024, '\xFE'),
};

TEST(RadosLayoutTest, OddNamesBecomeDistinctObjectNameComponents) {
  std::set<std::string> seen;
  for (const std::string& name : kOddNames) {
    const std::string component = escaped(name);
    EXPECT_TRUE(seen.insert(component).second) << "two names share " << component;
    EXPECT_LE(component.size(), kLongestEscaped + 1) << component;
    for (unsigned char c : component) {
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '%' || c == '~';
      EXPECT_TRUE(allowed) << "byte " << int(c) << " in " << component;
    }
    // Names of one table's partitions never run into another object's.
    const std::string object = partitionObject(7, name);
    EXPECT_EQ(object.rfind("vela.table.7.part.", 0), 0u);
    EXPECT_EQ(object.find('.', 18), std::string::npos) << object;
  }
  EXPECT_EQ(escaped("Ab9_-"), "Ab9_-");
  EXPECT_EQ(escaped("a.b/\xFF"), "a%2Eb%2F%FF");
}

TEST(RadosLayoutTest, ObjectsOfDifferentKindsAndTablesNeverShareANameWithEachOther) {
  const std::set<std::string> names = {
      rootObject(),           namespacesObject(),        tablesObject(""),
      tablesObject("ns"),     tableObject(1),            tableObject(12),
      indexShardObject(1, 2), indexShardObject(12, 0),   partitionObject(1, ""),
      partitionObject(1, "2"), partitionObject(12, ""),  intentObject(1, 2),
      intentObject(12, 0),    answersObject(0),          keysObject()};
  EXPECT_EQ(names.size(), 15u);
}

TEST(RadosLayoutTest, APartitionsIndexShardIsFixedAndSpreads) {
  // The shard is part of the stored layout: these values may never change.
  EXPECT_EQ(indexShardOf("", 8), 14695981039346656037ull % 8);
  std::set<std::size_t> used;
  for (int i = 0; i < 64; ++i) {
    const std::size_t shard = indexShardOf("p" + std::to_string(i), kIndexShards);
    EXPECT_LT(shard, kIndexShards);
    used.insert(shard);
  }
  EXPECT_EQ(used.size(), kIndexShards);
}

TEST(RadosLayoutTest, StoredRowsComeBackAsTheyWentIn) {
  const StoredRow rows[] = {
      {"", std::nullopt, ""},
      {"e1", 3, "{\"a\":1}"},
      {std::string("t\0g", 3), -1, std::string("{\"b\":\"\0\"}", 9)},
      {std::string(70000, 'e'), INT32_MAX, std::string(100000, 'f')},
  };
  for (const StoredRow& row : rows) {
    const StoredRow back = decodeRow(encodeRow(row));
    EXPECT_EQ(back.etag, row.etag);
    EXPECT_EQ(back.schemaVersion, row.schemaVersion);
    EXPECT_EQ(back.fieldsJson, row.fieldsJson);
  }
  const std::string cut = encodeRow({"etag", 1, "{}"}).substr(0, 7);
  for (const std::string& bad : {std::string(), std::string("\x02"), cut}) {
    EXPECT_THROW(decodeRow(bad), std::runtime_error) << bad.size();
  }
}

TEST(RadosLayoutTest, LocationsAreReadWithDefaultsAndDecoding) {
  const struct {
    const char* uri;
    const char* pool;
    const char* conf;
    const char* id;
    const char* keyring;
    const char* radosNamespace;
  } cases[] = {
      {"rados://vela", "vela", "", "admin", "", ""},
      {"rados://vela?conf=/etc/c.conf&id=vela", "vela", "/etc/c.conf", "vela", "", ""},
      {"rados://my%20pool?id=a&keyring=/k%26k&conf=c", "my pool", "c", "a", "/k&k", ""},
      {"rados://p?&id=x&namespace=t%2F1&", "p", "", "x", "", "t/1"},
  };
  for (const auto& c : cases) {
    const RadosLocation location = parseRadosUri(c.uri);
    EXPECT_EQ(location.pool, c.pool) << c.uri;
    EXPECT_EQ(location.conf, c.conf) << c.uri;
    EXPECT_EQ(location.id, c.id) << c.uri;
    EXPECT_EQ(location.keyring, c.keyring) << c.uri;
    EXPECT_EQ(location.radosNamespace, c.radosNamespace) << c.uri;
  }
}

TEST(RadosLayoutTest, BadLocationsAreRefusedWithoutTheirSecrets) {
  const struct {
    const char* uri;
    const char* says;
  } cases[] = {
      {"rados://", "names its pool"},
      {"rados://?conf=c", "names its pool"},
      {"rados://a/b", "no '/'"},
      {"rados://p?key=AQBs3cr3t", "takes no key"},
      {"rados://p?secret=AQBs3cr3t", "takes no secret"},
      {"rados://p?AQBs3cr3t", "conf, id, keyring and namespace only"},
      {"rados://p?user=AQBs3cr3t", "conf, id, keyring and namespace only"},
      {"rados://p?id=a&id=b", "names id once"},
      {"rados://p?conf=", "conf is empty"},
      {"rados://p?conf=%zzAQBs3cr3t", "bad %-escape"},
      {"rados://p%4", "bad %-escape"},
  };
  for (const auto& c : cases) {
    try {
      parseRadosUri(c.uri);
      ADD_FAILURE() << c.uri << " was taken";
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.uri << ": " << message;
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << c.uri << ": " << message;
    }
  }
  EXPECT_FALSE(isRadosUri("postgresql://h/db"));
  EXPECT_FALSE(isRadosUri("rados:/p"));
}

}  // namespace
}  // namespace rados
}  // namespace server
}  // namespace vela
