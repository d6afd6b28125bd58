// The service's rules, request by request, on a throw-away database: the
// result code of every refusal, what each operation leaves behind, and the
// exact form of the answers.
#include <gtest/gtest.h>

#include <set>

#include "ServiceHarness.h"
#include "WireCodes.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing::wire;

// Each test sends its requests in order and checks the answers, then often reads the stored rows
// back to see what was left behind. The helpers are tied to namespace "ns", table "t" and owner
// "app1", so a test creates these with makeNamespaceAndTable() before it calls update() or scan().
class TableServiceTest : public ::testing::Test {
 protected:
  // Keeps the order of the answer, so comparing the result with a vector checks the order of the
  // rows as well as which rows came back.
  std::vector<std::string> rowKeysOf(const web::json::value& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows.as_array()) keys.push_back(row.at("rowKey").as_string());
    return keys;
  }
  // Looks the tag up by scanning, since a tag is not known before the write. It compares the row
  // key alone and returns the first match, so a test that uses it needs row keys that do not
  // repeat across partitions.
  std::string etagOf(const std::string& rowKey) {
    // The scan result needs a name of its own: as_array() returns a reference into the value, and
    // looping over a temporary would leave that reference dangling. Other loops over scans in
    // these tests do the same.
    const web::json::value rows = service_.scanAll();
    for (const auto& row : rows.as_array()) {
      if (row.at("rowKey").as_string() == rowKey) return row.at("etag").as_string();
    }
    // An absent row gives an empty tag and no failure here. The test notices later, when it
    // compares or sends the tag.
    return "";
  }
  // rowsJson is the complete JSON array, brackets included. The owner argument changes the query
  // alone, while the body keeps "app1"; a test that needs another owner in the body writes the
  // request out itself.
  Reply update(const std::string& rowsJson, const std::string& owner = "app1") {
    return service_.call("PUT", "/thirdtable/table/ns/t/data/batch?owner=" + owner,
                         R"({"owner":"app1","condition":)" + rowsJson + "}");
  }
  // The filter is pasted in as it stands, so it must be a whole JSON object, and a malformed or
  // unknown one reaches the service unchanged. The page numbers are signed so that negative ones
  // can be sent.
  Reply scan(int64_t page, int64_t pageSize, const std::string& filterJson) {
    return service_.call("POST", "/thirdtable/table/ns/t/data",
                         R"({"owner":"app1","partition":"p","page":)" + std::to_string(page) +
                             R"(,"pageSize":)" + std::to_string(pageSize) +
                             R"(,"filterConditionList":)" + filterJson + "}");
  }

  // GoogleTest builds a new fixture object for each test, so this member is built anew too, and a
  // test cannot count on names or rows made by another.
  ServiceHarness service_;
};

// Every step builds on the state the previous one left, so the calls cannot be reordered. Creating
// "ns" again as "other" answers kNamespaceExists, which shows that namespace names are shared by
// all owners and not kept per owner.
TEST_F(TableServiceTest, NamespacesBelongToTheirCreatorAndMustBeEmptyToGo) {
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/ns?owner=app1").code(), kOk);
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/ns?owner=app1").code(), kNamespaceExists);
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/ns?owner=other").code(), kNamespaceExists);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/exist").data().as_bool(), true);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/none/exist").data().as_bool(), false);

  EXPECT_EQ(service_.call("POST", "/thirdtable/table/ns/t?owner=app1").code(), kOk);
  // At this point the namespace is both foreign to "other" and not empty. The expected kForbidden
  // fixes the order of the checks: ownership comes before emptiness, so a stranger does not learn
  // that tables exist.
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/namespace/ns?owner=other").code(), kForbidden);
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/namespace/ns?owner=app1").code(),
            kNamespaceNotEmpty);
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/table/ns/t?owner=app1").code(), kOk);
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/namespace/ns?owner=app1").code(), kOk);
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/namespace/ns?owner=app1").code(),
            kNamespaceNotFound);
}

// A doubled owner is refused even when both values agree, so the service never has to choose
// between them.
TEST_F(TableServiceTest, OwnerQueriesThatAreMissingEmptyOrDoubledAreBadRequests) {
  const char* targets[] = {
      "/thirdtable/namespace/ns",                  // no query at all
      "/thirdtable/namespace/ns?owner=",           // empty owner
      "/thirdtable/namespace/ns?other=app1",       // no owner parameter
      "/thirdtable/namespace/ns?owner=a&owner=a",  // two owners
      "/thirdtable/namespace/ns?owner=%zz",        // broken percent-encoding
  };
  for (const char* target : targets)
    EXPECT_EQ(service_.call("POST", target).code(), kBadRequest) << target;
  // All targets name the same namespace, so one lookup at the end shows whether any of the refused
  // requests created it after all.
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/exist").data().as_bool(), false);
}

// Byte order puts "B" (0x42) before "b" (0x62), and both before the a-umlaut, whose UTF-8 form
// starts with 0xC3. An order that ignored case or followed a language's alphabet could list them
// differently.
TEST_F(TableServiceTest, TablesAreUniquePerNamespaceAndListedInByteOrder) {
  service_.makeNamespaceAndTable("ns", "b");
  EXPECT_EQ(service_.call("POST", "/thirdtable/table/ns/b?owner=app1").code(), kTableExists);
  EXPECT_EQ(service_.call("POST", "/thirdtable/table/ns/B?owner=app1").code(), kOk)
      << "names are case-sensitive";
  EXPECT_EQ(service_.call("POST", "/thirdtable/table/ns/%C3%A4?owner=app1").code(), kOk);
  EXPECT_EQ(service_.call("POST", "/thirdtable/table/none/b?owner=app1").code(),
            kNamespaceNotFound);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/tables?owner=app1").body,
            "{\"code\":10000,\"data\":[\"B\",\"b\",\"\xC3\xA4\"]}");
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/table/b").data().as_bool(), true);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/table/c").data().as_bool(), false);
  EXPECT_EQ(service_.call("DELETE", "/thirdtable/table/ns/c?owner=app1").code(), kTableNotFound);
}

// One table of requests covers the operations that take an owner, with a foreign owner in the
// query, in the body or in both. A new operation that takes an owner needs its entry here.
TEST_F(TableServiceTest, AnotherOwnerIsRefusedEverywhereAndChangesNothing) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(
      service_.addRows("[" + rowJson("p", "r", "[" + fieldJson("v", 1, "1") + "]") + "]").code(),
      kOk);
  // The snapshot holds entity tags as well as fields, so even a rewrite with identical content
  // would show up in the comparison at the end.
  const std::string before = service_.scanAll().serialize();

  // The row is marked as forced, so neither the existing row nor its entity tag would stop the
  // write. Ownership is then the one thing left to refuse it.
  const std::string row = rowJson("p", "r", "[]", "", true);
  const struct {
    const char* method;
    std::string target;
    std::string body;
  } requests[] = {
      {"DELETE", "/thirdtable/namespace/ns?owner=intruder", "null"},
      {"GET", "/thirdtable/namespace/ns/tables?owner=intruder", "null"},
      {"POST", "/thirdtable/table/ns/t2?owner=intruder", "null"},
      {"DELETE", "/thirdtable/table/ns/t?owner=intruder", "null"},
      {"POST", "/thirdtable/table/ns/t/row/batch", R"({"owner":"intruder","rows":[)" + row + "]}"},
      {"PUT", "/thirdtable/table/ns/t/data/batch?owner=intruder",
       R"({"owner":"intruder","condition":[)" + row + "]}"},
      // The owner travels twice in an update; both must be the namespace's.
      {"PUT", "/thirdtable/table/ns/t/data/batch?owner=app1",
       R"({"owner":"intruder","condition":[)" + row + "]}"},
      {"PUT", "/thirdtable/table/ns/t/data/batch?owner=intruder",
       R"({"owner":"app1","condition":[)" + row + "]}"},
      {"DELETE", "/thirdtable/table/ns/t/row",
       R"({"owner":"intruder","partition":"p","rowKeys":["r"]})"},
      {"POST", "/thirdtable/table/ns/t/rowkeys",
       R"({"owner":"intruder","partition":"p","rowKeys":["r"]})"},
      {"POST", "/thirdtable/table/ns/t/data",
       R"({"owner":"intruder","partition":"p","page":0,"pageSize":0,)"
       R"("filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})"},
      // An owner in the query counts as well where the body carries the owner.
      {"POST", "/thirdtable/table/ns/t/row/batch?owner=intruder",
       R"({"owner":"app1","rows":[)" + row + "]}"},
      {"DELETE", "/thirdtable/table/ns/t/row?owner=intruder",
       R"({"owner":"app1","partition":"p","rowKeys":["r"]})"},
      {"POST", "/thirdtable/table/ns/t/rowkeys?owner=intruder",
       R"({"owner":"app1","partition":"p","rowKeys":["r"]})"},
      {"POST", "/thirdtable/table/ns/t/data?owner=intruder",
       R"({"owner":"app1","partition":"p","page":0,"pageSize":0,)"
       R"("filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})"},
      // Forbidden comes before "table not found": nothing is revealed.
      {"POST", "/thirdtable/table/ns/missing/rowkeys",
       R"({"owner":"intruder","partition":"p","rowKeys":["r"]})"},
  };
  for (const auto& request : requests) {
    const Reply reply = service_.call(request.method, request.target, request.body);
    EXPECT_EQ(reply.code(), kForbidden) << request.method << " " << request.target;
    // The body must be the same for each request, including the one for a missing table. A
    // differing message would tell a stranger what exists.
    EXPECT_EQ(reply.body, R"({"code":10006,"data":null,"message":"forbidden"})");
  }
  EXPECT_EQ(service_.scanAll().serialize(), before);
  // The row snapshot cannot show a table that was added, so the table list is checked too: "t2"
  // must not have been created. The request comes from the real owner and so also proves that the
  // namespace is still there.
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/tables?owner=app1").data().serialize(),
            R"(["t"])");
}

// The type numbers show in the answer: 0 gives a string, 1 a whole number, 2 a double, 3 a
// boolean. Values are normalised on the way: "+007" becomes 7, and "2" becomes 2.0, so that it
// still reads as a double. The repeated field "s" takes the last value but keeps the place of the
// first.
TEST_F(TableServiceTest, AnswerRowsAreFlatWithEachFieldAsAValueOfItsType) {
  service_.makeNamespaceAndTable();
  const std::string fields = "[" + fieldJson("s", 0, "a\"b\n") + "," + fieldJson("l", 1, "+007") +
                             "," + fieldJson("d", 2, "2") + "," + fieldJson("e", 2, "1e300") + "," +
                             fieldJson("b", 3, "false") + "," + fieldJson("s", 0, "later wins") +
                             "]";
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "r", fields) + "]").code(), kOk);
  const std::string etag = etagOf("r");
  const Reply reply = service_.call("POST", "/thirdtable/table/ns/t/rowkeys",
                                    R"({"owner":"app1","partition":"p","rowKeys":["r"]})");
  EXPECT_EQ(reply.body, R"({"code":10000,"data":{"rows":[{"partition":"p","rowKey":"r","etag":")" +
                            etag + R"(","s":"later wins","l":7,"d":2.0,"e":1e+300,"b":false}]}})");
}

// The answer follows the order of the request, not the order of the keys: asking for b, zz, a, c
// gives b, a. "zz" does not exist, and "c" is stored in partition "q", so neither appears and
// neither is an error.
TEST_F(TableServiceTest, GetRowAnswersTheKeysThatExistInTheirOrder) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(service_
                .addRows("[" + rowJson("p", "a") + "," + rowJson("p", "b") + "," +
                         rowJson("q", "c") + "]")
                .code(),
            kOk);
  const Reply reply =
      service_.call("POST", "/thirdtable/table/ns/t/rowkeys",
                    R"({"owner":"app1","partition":"p","rowKeys":["b","zz","a","c"]})");
  EXPECT_EQ(rowKeysOf(reply.data().at("rows")), (std::vector<std::string>{"b", "a"}));
  // Empty keys are valid in a lookup. They match nothing here, so the answer is kOk with an empty
  // list.
  EXPECT_EQ(service_
                .call("POST", "/thirdtable/table/ns/t/rowkeys",
                      R"({"owner":"app1","partition":"","rowKeys":[""]})")
                .body,
            R"({"code":10000,"data":{"rows":[]}})");
}

TEST_F(TableServiceTest, AddRefusesAnExistingRowUnlessForced) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(
      service_.addRows("[" + rowJson("p", "r", "[" + fieldJson("v", 1, "1") + "]") + "]").code(),
      kOk);
  const std::string first = etagOf("r");
  EXPECT_EQ(service_.addRows("[" + rowJson("p", "r") + "]").code(), kRowExists);
  // The forced add carries no fields, while the stored row has "v". Whether "v" is gone afterwards
  // tells a replacement from a merge.
  EXPECT_EQ(service_.addRows("[" + rowJson("p", "r", "[]", "*", true) + "]").code(), kOk);
  const web::json::value rows = service_.scanAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows.at(0).has_field("v")) << "a forced add replaces the row whole";
  EXPECT_NE(rows.at(0).at("etag").as_string(), first);
}

// The refusals come first and the tag is compared after them, so a refused update that still
// touched the row would be caught before the first accepted one changes the tag.
TEST_F(TableServiceTest, UpdateNeedsAnExistingRowAndItsEntityTagUnlessForced) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "r") + "]").code(), kOk);
  const std::string tag = etagOf("r");
  const std::string fields = "[" + fieldJson("v", 1, "2") + "]";

  // Forcing skips the tag check but does not turn an update into an add: a missing row is still
  // kRowNotFound.
  EXPECT_EQ(update("[" + rowJson("p", "missing", fields, "", true) + "]").code(), kRowNotFound);
  EXPECT_EQ(update("[" + rowJson("p", "r", fields, "stale") + "]").code(), kEntityTagMismatch);
  EXPECT_EQ(update("[" + rowJson("p", "r", fields, "") + "]").code(), kEntityTagMismatch)
      << "an empty tag is no wildcard";
  EXPECT_EQ(etagOf("r"), tag);
  EXPECT_EQ(update("[" + rowJson("p", "r", fields, tag) + "]").code(), kOk);
  const std::string second = etagOf("r");
  EXPECT_NE(second, tag);
  // This repeats the request that has just succeeded. The success gave the row a new tag, so of
  // two writers holding the same tag the second is refused and cannot overwrite the first unseen.
  EXPECT_EQ(update("[" + rowJson("p", "r", fields, tag) + "]").code(), kEntityTagMismatch)
      << "the old tag is stale";
  EXPECT_EQ(update("[" + rowJson("p", "r", "[]", "*", true) + "]").code(), kOk);
  EXPECT_FALSE(service_.scanAll().at(0).has_field("v")) << "an update replaces the fields";
}

// In each batch a valid row stands before the one that fails. A service that wrote row by row
// without undoing would leave "fresh" behind or change the tag of "old", and the final comparison
// would show it.
TEST_F(TableServiceTest, ARefusedBatchChangesNothing) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "old") + "]").code(), kOk);
  const std::string before = service_.scanAll().serialize();

  const std::string fresh = rowJson("p", "fresh");
  EXPECT_EQ(service_
                .addRows("[" + fresh + "," +
                         rowJson("p", "bad", "[" + fieldJson("v", 1, "x") + "]") + "]")
                .code(),
            kBadRequest);
  EXPECT_EQ(service_.addRows("[" + fresh + "," + rowJson("p", "old") + "]").code(), kRowExists);
  // The two rows are equal and neither is stored yet, so the second can clash only with the first
  // one of the same batch.
  EXPECT_EQ(service_.addRows("[" + fresh + "," + fresh + "]").code(), kRowExists)
      << "the batch sees its own rows";
  const std::string tag = etagOf("old");
  // The first row carries the right tag and would pass alone; the forced second one names a
  // missing row. The first update must be undone, tag included, for the final comparison to hold.
  EXPECT_EQ(update("[" + rowJson("p", "old", "[]", tag) + "," +
                   rowJson("p", "gone", "[]", "", true) + "]")
                .code(),
            kRowNotFound);
  EXPECT_EQ(service_.scanAll().serialize(), before);
}

// A long batch's first rows are written while its later ones are still
// read: a row far into it still decides the whole batch, and a refusal of
// the body comes before what the rows written already met.
TEST_F(TableServiceTest, ARowLateInALongBatchDecidesTheWholeBatch) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "old") + "]").code(), kOk);
  const std::string before = service_.scanAll().serialize();
  const std::string badField = "[" + fieldJson("v", 1, "x") + "]";
  const auto batch = [](const std::string& first, const std::string& late) {
    std::string rows = "[" + first;
    for (int i = 1; i < 300; ++i) {
      rows += "," + (i == 250 ? late : rowJson("p", "k" + std::to_string(i)));
    }
    return rows + "]";
  };
  struct Case {
    const char* why;
    std::string first, late, owner;
    int code;
  };
  const Case cases[] = {
      {"a bad field", rowJson("p", "k0"), rowJson("p", "late", badField), "app1", kBadRequest},
      {"a row that is no object", rowJson("p", "k0"), "17", "app1", kBadRequest},
      {"a bad field after an existing row", rowJson("p", "old"), rowJson("p", "late", badField),
       "app1", kBadRequest},
      {"a bad field from another owner", rowJson("p", "k0"), rowJson("p", "late", badField), "app2",
       kBadRequest},
      {"an existing row", rowJson("p", "k0"), rowJson("p", "old"), "app1", kRowExists},
      {"another owner", rowJson("p", "k0"), rowJson("p", "late"), "app2", kForbidden},
  };
  for (const Case& c : cases) {
    const Reply reply =
        service_.call("POST", "/thirdtable/table/ns/t/row/batch",
                      R"({"owner":")" + c.owner + R"(","rows":)" + batch(c.first, c.late) + "}");
    EXPECT_EQ(reply.code(), c.code) << c.why;
    EXPECT_EQ(service_.scanAll().serialize(), before) << c.why;
  }
  // A field named twice keeps the later value, however the row is read.
  const std::string twice = "[" + fieldJson("v", 1, "1") + "," + fieldJson("v", 1, "2") + "]";
  ASSERT_EQ(service_.addRows(batch(rowJson("p", "k0"), rowJson("p", "late", twice))).code(), kOk);
  const web::json::value rows = service_.scanAll();
  EXPECT_EQ(rows.size(), 301u);
  for (const auto& row : rows.as_array()) {
    if (row.at("rowKey").as_string() == "late") {
      EXPECT_EQ(row.at("v").as_integer(), 2);
    }
  }
}

TEST_F(TableServiceTest, SchemaVersionIsStoredWithTheRowsItCameWith) {
  service_.makeNamespaceAndTable();
  // The second argument is a piece of JSON with its own leading comma. A negative version is
  // accepted and kept as sent.
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "v") + "]", R"(,"schemaVersion":-3)").code(), kOk);
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "none") + "]").code(), kOk);
  // This update names no schema version, and the stored -3 must survive it.
  ASSERT_EQ(update("[" + rowJson("p", "v", "[]", "*", true) + "]").code(), kOk);
  std::map<std::string, std::string> versions;
  {
    // Reads the version straight from the database file through a second connection, which sees
    // committed data, so the writes must be committed by the time the service has answered. The
    // connection is read-only, and the enclosing braces close it before the comparison.
    Connection connection(service_.sqliteFile(), SQLITE_OPEN_READONLY);
    Query query =
        connection.query("SELECT row_key, coalesce(schema_version, 'none') FROM table_rows");
    while (query.step()) versions[query.text(0)] = query.text(1);
  }
  EXPECT_EQ(versions, (std::map<std::string, std::string>{{"none", "none"}, {"v", "-3"}}))
      << "an update keeps the version";
}

// Deleting "a" and the missing "x" together answers kOk and still removes "a", so a repeated
// delete request does no harm.
TEST_F(TableServiceTest, DeleteRowsIgnoresMissingKeysAndDeleteTableTakesTheRows) {
  service_.makeNamespaceAndTable();
  ASSERT_EQ(service_.addRows("[" + rowJson("p", "a") + "," + rowJson("p", "b") + "]").code(), kOk);
  EXPECT_EQ(service_
                .call("DELETE", "/thirdtable/table/ns/t/row",
                      R"({"owner":"app1","partition":"p","rowKeys":["a","x"]})")
                .code(),
            kOk);
  EXPECT_EQ(rowKeysOf(service_.scanAll()), std::vector<std::string>{"b"});

  // The table still holds row "b". Unlike a namespace, a table need not be empty to be deleted.
  ASSERT_EQ(service_.call("DELETE", "/thirdtable/table/ns/t?owner=app1").code(), kOk);
  // The table is made again under the same name so that it can be scanned: rows left behind under
  // that name would reappear here.
  ASSERT_EQ(service_.call("POST", "/thirdtable/table/ns/t?owner=app1").code(), kOk);
  EXPECT_EQ(service_.scanAll().size(), 0u) << "a table made again starts empty";
}

// All 20 rows arrive in one batch, so a tag made once per request would not pass: the batch would
// share one tag, the later update of r0 would add another, and the set would hold 2 tags, not 20.
TEST_F(TableServiceTest, EveryWriteGetsItsOwnEntityTag) {
  service_.makeNamespaceAndTable();
  std::string rows = "[";
  for (int i = 0; i < 20; ++i) rows += (i ? "," : "") + rowJson("p", "r" + std::to_string(i));
  ASSERT_EQ(service_.addRows(rows + "]").code(), kOk);
  ASSERT_EQ(update("[" + rowJson("p", "r0", "[]", "*", true) + "]").code(), kOk);
  std::set<std::string> tags;
  const web::json::value scanned = service_.scanAll();
  for (const auto& row : scanned.as_array()) tags.insert(row.at("etag").as_string());
  EXPECT_EQ(tags.size(), 20u);
}

TEST_F(TableServiceTest, ScanPagesCountFromZeroAndSayWhetherMoreFollow) {
  service_.makeNamespaceAndTable();
  // The rows are added out of order on purpose, so the sorted pages below show that a scan orders
  // by row key and not by time of insertion.
  ASSERT_EQ(
      service_
          .addRows("[" + rowJson("p", "r4") + "," + rowJson("p", "r2") + "," + rowJson("p", "r1") +
                   "," + rowJson("p", "r3") + "," + rowJson("p", "r5") + "]")
          .code(),
      kOk);
  const std::string all = R"({"condition":"MUST_PASS_ALL","fieldFilters":[]})";
  // A page starts at page * pageSize: page 1 of size 4 skips four rows and holds r5 alone. Five
  // rows in a page of five fill it exactly, yet hasMore is false. A page past the end is empty and
  // no error. answeredSize is the size really used, after the default or the cap is applied.
  const struct {
    int64_t page, pageSize;
    std::vector<std::string> keys;
    bool hasMore;
    int64_t answeredSize;
  } pages[] = {
      {0, 2, {"r1", "r2"}, true, 2},
      {1, 2, {"r3", "r4"}, true, 2},
      {2, 2, {"r5"}, false, 2},
      {3, 2, {}, false, 2},
      {1, 4, {"r5"}, false, 4},
      {0, 5, {"r1", "r2", "r3", "r4", "r5"}, false, 5},
      {0, 0, {"r1", "r2", "r3", "r4", "r5"}, false, 100},      // 0: the default size
      {0, 5000, {"r1", "r2", "r3", "r4", "r5"}, false, 1000},  // capped
  };
  for (const auto& c : pages) {
    const Reply reply = scan(c.page, c.pageSize, all);
    ASSERT_EQ(reply.code(), kOk) << reply.body;
    EXPECT_EQ(rowKeysOf(reply.data().at("rows")), c.keys) << c.page << "/" << c.pageSize;
    EXPECT_EQ(reply.data().at("hasMore").as_bool(), c.hasMore) << c.page << "/" << c.pageSize;
    EXPECT_EQ(reply.data().at("page").as_integer(), c.page);
    EXPECT_EQ(reply.data().at("pageSize").as_integer(), c.answeredSize);
  }
}

// Rows r2 to r5 pass the filter. Paging counts after filtering, so page 1 of size 2 starts at r4;
// counted over the stored rows it would start at r3.
TEST_F(TableServiceTest, FilteredPagesCountOnlyThePassingRows) {
  service_.makeNamespaceAndTable();
  std::string rows = "[";
  for (int i = 1; i <= 6; ++i) {
    rows += (i > 1 ? "," : "") +
            rowJson("p", "r" + std::to_string(i), "[" + fieldJson("n", 1, std::to_string(i)) + "]");
  }
  ASSERT_EQ(service_.addRows(rows + "]").code(), kOk);
  // 1 < n <= 5.5: a Long field between a Long and a Double bound.
  const std::string between =
      R"({"condition":"MUST_PASS_ALL","fieldFilters":[)"
      R"({"compareOp":"GREATER","field":{"name":"n","type":1,"value":"1"}},)"
      R"({"compareOp":"LESS_OR_EQUAL","field":{"name":"n","type":2,"value":"5.5"}}]})";
  Reply first = scan(0, 2, between);
  EXPECT_EQ(rowKeysOf(first.data().at("rows")), (std::vector<std::string>{"r2", "r3"}));
  EXPECT_TRUE(first.data().at("hasMore").as_bool());
  Reply last = scan(1, 2, between);
  EXPECT_EQ(rowKeysOf(last.data().at("rows")), (std::vector<std::string>{"r4", "r5"}));
  // Row r6 is still stored after r5, but its 6 is above 5.5. hasMore speaks of passing rows, so it
  // must be false here.
  EXPECT_FALSE(last.data().at("hasMore").as_bool());
}

TEST_F(TableServiceTest, ScansWithBadPagingOrUnknownNamesAreBadRequests) {
  service_.makeNamespaceAndTable();
  const std::string all = R"({"condition":"MUST_PASS_ALL","fieldFilters":[]})";
  EXPECT_EQ(scan(-1, 10, all).code(), kBadRequest);
  // Zero asks for the default page size, but a negative size is refused and not treated like zero.
  EXPECT_EQ(scan(0, -1, all).code(), kBadRequest);
  // The library sends "" for enumeration values it has no name for.
  EXPECT_EQ(scan(0, 10, R"({"condition":"","fieldFilters":[]})").code(), kBadRequest);
  EXPECT_EQ(scan(0, 10,
                 R"({"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"","field":)"
                 R"({"name":"n","type":1,"value":"1"}}]})")
                .code(),
            kBadRequest);
  EXPECT_EQ(scan(0, 10,
                 R"({"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"EQUAL","field":)"
                 R"({"name":"n","type":1,"value":"one"}}]})")
                .code(),
            kBadRequest)
      << "filter operands are checked against their type too";
}

// A refusal quotes what it refuses; the answer must stay UTF-8 even when
// that was not.
TEST_F(TableServiceTest, ARefusalQuotingBytesThatAreNoUtf8IsStillUtf8) {
  service_.makeNamespaceAndTable();
  EXPECT_EQ(scan(0, 10,
                 R"({"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"\udc00x","field":)"
                 R"({"name":"n","type":1,"value":"1"}}]})")
                .body,
            "{\"code\":10001,\"data\":null,\"message\":\"filterConditionList.fieldFilters[0]."
            "compareOp: unknown \\\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\\\"\"}");
}

TEST_F(TableServiceTest, LimitsAreTooLargeAndChangeNothing) {
  service_.makeNamespaceAndTable();
  std::string rows = "[";
  // The loop includes 1000, so it builds 1001 rows, r0 to r1000.
  for (int i = 0; i <= 1000; ++i) rows += (i ? "," : "") + rowJson("p", "r" + std::to_string(i));
  EXPECT_EQ(service_.addRows(rows + "]").code(), kTooLarge) << "1001 rows";
  EXPECT_EQ(service_.scanAll().size(), 0u);

  // One character over the limit: 257 is refused and 256 is accepted just below. The same string
  // serves as a field name further down, where the same length is refused.
  const std::string longName(257, 'n');
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/" + longName + "?owner=app1").code(),
            kTooLarge);
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/" + std::string(256, 'n') + "?owner=app1")
                .code(),
            kOk);
  EXPECT_EQ(service_.addRows("[" + rowJson(std::string(1025, 'k'), "r") + "]").code(), kTooLarge);
  EXPECT_EQ(service_.addRows("[" + rowJson("p", "r", "[" + fieldJson(longName, 0, "") + "]") + "]")
                .code(),
            kTooLarge);
}

// These requests fail before the service looks at any name: no namespace has been created, yet the
// answers are about the path or the method. Even so, the unknown path gets the usual JSON body
// with a code.
TEST_F(TableServiceTest, PathsAndMethodsOutsideTheProtocolAreHttpErrors) {
  const Reply unknown = service_.call("GET", "/thirdtable/nothing");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.code(), kBadRequest);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/ns/exist/more").status, 404u);
  EXPECT_EQ(service_.call("GET", "relative/path").status, 404u);

  // The path is known but PUT is not among its methods. The request also lacks an owner, and the
  // answer is still 405, so the method is checked before the query. The message lists the methods
  // the path does take.
  const Reply wrongMethod = service_.call("PUT", "/thirdtable/table/ns/t");
  EXPECT_EQ(wrongMethod.status, 405u);
  EXPECT_EQ(wrongMethod.body,
            R"({"code":10001,"data":null,"message":"the path takes POST, DELETE"})");
}

// The path must be split at its slashes before the parts are decoded. Decoded first, a%2Fb would
// fall apart into two segments. The same holds for the query: %26 is an ampersand within the owner
// "o&x" and must not start a new parameter.
TEST_F(TableServiceTest, EncodedSlashesStayInsideTheirName) {
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/a%2Fb?owner=o%26x").code(), kOk);
  // The hex digits are in lower case here and must lead to the same namespace, so names are
  // compared after decoding and not as they were spelled.
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/a%2fb/exist").data().as_bool(), true);
  EXPECT_EQ(service_.call("GET", "/thirdtable/namespace/a/exist").data().as_bool(), false);
  EXPECT_EQ(service_.call("POST", "/thirdtable/table/a%2Fb/t?owner=o%26x").code(), kOk)
      << "the owner is decoded";
  // %FF is correct percent-encoding, unlike the %zz tested above, but the byte it stands for
  // cannot occur in UTF-8. The decoded name therefore needs a check of its own.
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/%FF?owner=app1").code(), kBadRequest)
      << "not UTF-8";
  EXPECT_EQ(service_.call("POST", "/thirdtable/namespace/?owner=app1").code(), kBadRequest)
      << "empty name";
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
