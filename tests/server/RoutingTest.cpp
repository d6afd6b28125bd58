// Which operation a method and target name, with the names decoded; and the
// text helpers the routing relies on.
#include <gtest/gtest.h>

#include "http/ListenAddress.h"
#include "protocol/RouteTable.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Router.h"

namespace vela {
namespace server {
namespace {

// Runs each operation's method and path through route() and compares all parts of the result, so a
// route that matches but hands over the wrong name is caught too.
TEST(RoutingTest, EveryOperationHasItsMethodAndPath) {
  // owner tells two cases apart: nullopt means that the target has no owner parameter, while an
  // empty string means "?owner=" was sent with nothing behind it. Routing passes empty names and
  // owners on as they are, as the last case expects. A plus sign stays a plus in both path and
  // query; only percent escapes are decoded.
  const struct {
    const char* method;
    const char* target;
    Operation operation;
    const char* ns;
    const char* table;
    std::optional<std::string> owner;
  } cases[] = {
      {"POST", "/thirdtable/namespace/sales?owner=app1", Operation::CreateNamespace, "sales", "",
       "app1"},
      {"GET", "/thirdtable/namespace/sales/exist", Operation::ExistNamespace, "sales", "",
       std::nullopt},
      {"DELETE", "/thirdtable/namespace/sales?owner=app1", Operation::DeleteNamespace, "sales", "",
       "app1"},
      {"GET", "/thirdtable/namespace/sales/tables?owner=app1", Operation::ListTables, "sales", "",
       "app1"},
      {"POST", "/thirdtable/table/sales/orders?owner=app1", Operation::CreateTable, "sales",
       "orders", "app1"},
      {"GET", "/thirdtable/namespace/sales/table/orders", Operation::ExistTable, "sales", "orders",
       std::nullopt},
      {"DELETE", "/thirdtable/table/sales/orders?owner=app1", Operation::DeleteTable, "sales",
       "orders", "app1"},
      {"POST", "/thirdtable/table/sales/orders/row/batch", Operation::AddRows, "sales", "orders",
       std::nullopt},
      {"PUT", "/thirdtable/table/sales/orders/data/batch?owner=app1", Operation::UpdateRows,
       "sales", "orders", "app1"},
      {"DELETE", "/thirdtable/table/sales/orders/row", Operation::DeleteRows, "sales", "orders",
       std::nullopt},
      {"POST", "/thirdtable/table/sales/orders/rowkeys", Operation::GetRows, "sales", "orders",
       std::nullopt},
      {"POST", "/thirdtable/table/sales/orders/data", Operation::ScanRows, "sales", "orders",
       std::nullopt},
      {"GET", "/thirdtable/tools/namespaces?owner=app1", Operation::ToolNamespaces, "", "", "app1"},
      {"GET", "/thirdtable/tools/table/sales/orders/partitions?owner=app1",
       Operation::ToolPartitions, "sales", "orders", "app1"},
      {"POST", "/thirdtable/tools/table/sales/orders/count", Operation::ToolCount, "sales",
       "orders", std::nullopt},
      {"POST", "/thirdtable/tools/table/sales/orders/scan", Operation::ToolScan, "sales", "orders",
       std::nullopt},
      // Names are decoded after the split; reserved words are names in name positions.
      {"POST", "/thirdtable/table/a%2Fb/%3F%25%20x?owner=o%3Dp", Operation::CreateTable, "a/b",
       "?% x", "o=p"},
      {"GET", "/thirdtable/namespace/exist/exist", Operation::ExistNamespace, "exist", "",
       std::nullopt},
      {"POST", "/thirdtable/namespace/1+1?owner=a+b", Operation::CreateNamespace, "1+1", "", "a+b"},
      {"POST", "/thirdtable/namespace/?owner=", Operation::CreateNamespace, "", "", ""},
  };
  for (const auto& c : cases) {
    const RouteResult result = route(c.method, c.target);
    // ASSERT leaves the test at the first target that does not match, since the request is only
    // worth comparing after a match.
    ASSERT_EQ(result.outcome, RouteResult::Outcome::Matched) << c.method << " " << c.target;
    EXPECT_EQ(result.request.operation, c.operation) << c.target;
    EXPECT_EQ(result.request.namespaceName, c.ns) << c.target;
    EXPECT_EQ(result.request.tableName, c.table) << c.target;
    EXPECT_EQ(result.request.queryOwner, c.owner) << c.target;
  }
}

// Separates a path that fits no pattern from one that fits under another method. The second
// outcome also has to name the methods that would work.
TEST(RoutingTest, OtherPathsAndMethodsAreNotOperations) {
  EXPECT_EQ(route("GET", "/thirdtable/namespace/a/exists").outcome,
            RouteResult::Outcome::UnknownPath);
  // The final slash adds an empty fifth segment, so this is a different path from the one without
  // it.
  EXPECT_EQ(route("GET", "/thirdtable/namespace/a/exist/").outcome,
            RouteResult::Outcome::UnknownPath);
  EXPECT_EQ(route("GET", "/thirdtable/namespace/a%2Fexist").outcome,
            RouteResult::Outcome::MethodNotAllowed)
      << "one segment, the name a/exist";
  const RouteResult wrong = route("GET", "/thirdtable/namespace/a");
  EXPECT_EQ(wrong.outcome, RouteResult::Outcome::MethodNotAllowed);
  // The text lists what the same path accepts, in this exact order; reordering the routes may
  // change it.
  EXPECT_EQ(wrong.allowed, "POST, DELETE");
  // "a%2" ends in an escape with one digit, and the next line sends owner twice. Both throw
  // instead of returning an outcome, so callers of route() must be ready for a ServiceError.
  EXPECT_THROW(route("POST", "/thirdtable/namespace/a%2?owner=x"), ServiceError);
  EXPECT_THROW(route("POST", "/thirdtable/namespace/a?owner=x&owner=y"), ServiceError);
}

// Hex digits count in either case: %c3%A4 gives the bytes C3 A4. The plus is kept and only %20
// becomes a space.
TEST(RoutingTest, PercentDecodingAndUtf8) {
  EXPECT_EQ(percentDecode("%41%c3%A4+%20"), std::string("A\xC3\xA4+ "));
  // Three ways for an escape to be broken: no digit, one digit, and a character that is not hex.
  // Each gives an empty optional, not a partly decoded text.
  EXPECT_FALSE(percentDecode("%"));
  EXPECT_FALSE(percentDecode("%4"));
  EXPECT_FALSE(percentDecode("%G0"));

  // Covers sequences of one, two, three and four bytes in one text.
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA4 \xE8\xA1\xA8 \xF0\x9F\x98\x80"));
  // The edges of the encoding: ED A0 80 would decode to U+D800, the first surrogate, and F4 90 80
  // 80 to 0x110000, one past the last code point.
  const char* invalid[] = {
      "\xFF",              // never a UTF-8 byte
      "\xC3",              // cut short
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // a continuation byte alone
  };
  for (const char* text : invalid) EXPECT_FALSE(isValidUtf8(text)) << text;
}

// The one matcher behind every route table of the server: placeholders take
// one segment as sent, a last "{name*}" the rest (at least one segment).
TEST(RoutingTest, PatternsTakeSegmentsAndTheRest) {
  // Captured names are expected undecoded, so "a%2Fb" stays one segment. A trailing slash counts
  // as one more, empty segment: "thirdtable/namespace/" fills the placeholder with "", while
  // "thirdtable/namespace" is a segment short. In "thirdtable/namespace//table/t/" the empty name
  // would fit, but the sixth segment has no counterpart in the pattern.
  const struct {
    const char* pattern;
    const char* path;  // without the leading "/"
    bool matches;
    std::vector<std::string> names;
  } cases[] = {
      {"thirdtable/namespace/{namespace}", "thirdtable/namespace/a%2Fb", true, {"a%2Fb"}},
      {"thirdtable/namespace/{namespace}", "thirdtable/namespace/a/b", false, {}},
      {"thirdtable/namespace/{namespace}", "thirdtable/namespace", false, {}},
      {"explorer", "explorer", true, {}},
      {"explorer/{asset*}", "explorer", false, {}},
      {"explorer/{asset*}", "explorer/", true, {""}},
      {"explorer/{asset*}", "explorer/js/main.js", true, {"js/main.js"}},
      {"__admin/faults/{id*}", "__admin/faults/1/2", true, {"1/2"}},
      {"__admin/health", "__admin/health/", false, {}},
      {"thirdtable/namespace/{namespace}", "thirdtable/namespace/", true, {""}},
      {"thirdtable/namespace/{namespace}/table/{table}", "thirdtable/namespace/n/table/t", true, {"n", "t"}},
      {"thirdtable/namespace/{namespace}/table/{table}", "thirdtable/namespace//table/t/", false, {}},
      {"__admin/health", "__admin", false, {}},
      {"__admin/health", "__admin/healthz", false, {}},
  };
  for (const auto& c : cases) {
    // New captures for each pattern, so no names carry over. They are compared only after a match;
    // what a failed match leaves in them is not part of the contract tested here.
    Captures names;
    EXPECT_EQ(matchPattern(splitPath(c.pattern), c.path, names), c.matches)
        << c.pattern << " " << c.path;
    if (c.matches) {
      EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.names);
    }
  }
}

// The brackets around an IPv6 host only keep its colons apart from the port and are not part of
// the host. Port 0 is accepted.
TEST(RoutingTest, ListenAddresses) {
  EXPECT_EQ(parseListenAddress("127.0.0.1:8765").host, "127.0.0.1");
  EXPECT_EQ(parseListenAddress("127.0.0.1:8765").port, 8765);
  EXPECT_EQ(parseListenAddress("[::1]:0").host, "::1");
  EXPECT_EQ(parseListenAddress("localhost:0").port, 0);
  // In turn: no colon, no host, no port, one past the largest 16-bit port 65535, digits followed
  // by text, and a negative number.
  for (const char* bad : {"8765", ":8765", "host:", "host:65536", "host:12x", "host:-1"}) {
    EXPECT_THROW(parseListenAddress(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
