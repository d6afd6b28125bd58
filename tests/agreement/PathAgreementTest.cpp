// The library's requests and the service's operation table, held against
// each other operation by operation: every call of both client APIs is made
// against the scripted service, and what it sent must route to the same
// operation in the server's table, with the owner where that table says.
// Either side changing a path, a method or an owner's place alone fails
// here; so does a result code that the code table and the protocol's
// document do not both hold under one name.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "ClientFixture.h"
#include "client/Operations.h"
#include "protocol/Limits.h"
#include "protocol/OperationTable.h"
#include "service/Router.h"
#include "vela/DynamicRow.h"
#include "vela/PageLimits.h"
#include "vela/ResultCode.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;
using server::Operation;
using server::OwnerPlacement;

struct Call {
  const char* operation;  // the server table's name of what the call must reach
  std::function<void(const Client&)> make;
};

const Record kRow{"p", "r", "*", {{"x", int64_t{1}}}};

std::vector<Call> clientCalls() {
  return {
      {"createNamespace", [](const Client& c) { c.createNamespace("n"); }},
      {"existNamespace", [](const Client& c) { c.namespaceExists("n"); }},
      {"deleteNamespace", [](const Client& c) { c.deleteNamespace("n"); }},
      {"listTables", [](const Client& c) { c.listTables("n"); }},
      {"createTable", [](const Client& c) { c.createTable("n", "t"); }},
      {"existTable", [](const Client& c) { c.tableExists("n", "t"); }},
      {"deleteTable", [](const Client& c) { c.deleteTable("n", "t"); }},
      {"addRows", [](const Client& c) { c.addRows("n", "t", {kRow}); }},
      {"updateRows", [](const Client& c) { c.updateRows("n", "t", {kRow}); }},
      {"deleteRows", [](const Client& c) { c.deleteRows("n", "t", "p", {"r"}); }},
      {"getRow", [](const Client& c) { c.getRow("n", "t", "p", "r"); }},
      {"scanRows", [](const Client& c) { c.scanPage("n", "t", Scan{"p"}); }},
      {"listNamespaces", [](const Client& c) { c.listNamespaces(); }},
      {"listPartitions", [](const Client& c) { c.listPartitions("n", "t"); }},
      {"countRows", [](const Client& c) { c.countRows("n", "t", Scan{}); }},
      {"scanTable", [](const Client& c) { c.scanPage("n", "t", Scan{}); }},
  };
}

std::vector<Call> operationCalls() {
  const auto row = [] {
    auto made = std::make_shared<DynamicRow>();
    made->setPartitionKey(u"p");
    made->setRowKey(u"r");
    made->setETag(u"*");
    return made;
  };
  const store::RowFactory factory = [] { return std::make_shared<DynamicRow>(); };
  return {
      {"createNamespace", [](const Client&) { store::createNamespace(u"n"); }},
      {"existNamespace", [](const Client&) { store::existNamespace(u"n"); }},
      {"deleteNamespace", [](const Client&) { store::deleteNamespace(u"n"); }},
      {"listTables", [](const Client&) { store::listTables(u"n"); }},
      {"createTable", [](const Client&) { store::createTable(u"n", u"t"); }},
      {"existTable", [](const Client&) { store::existTable(u"n", u"t"); }},
      {"deleteTable", [](const Client&) { store::deleteTable(u"n", u"t"); }},
      {"addRows",
       [row](const Client&) {
         auto r = row();
         store::addRows(u"n", u"t", {r.get()});
       }},
      {"updateRows",
       [row](const Client&) {
         auto r = row();
         store::updateRows(u"n", u"t", {r.get()});
       }},
      {"deleteRows", [](const Client&) { store::deleteRows(u"n", u"t", u"p", {u"r"}); }},
      {"getRow", [factory](const Client&) { store::getRow(u"n", u"t", u"p", u"r", factory); }},
      {"scanRows",
       [factory](const Client&) {
         RowScanFilter filter;
         filter.setPartitionKey(u"p");
         store::scanRows(u"n", u"t", &filter, factory);
       }},
  };
}

class PathAgreement : public ClientFixture {
 protected:
  // Makes the call and routes what reached the service through the server's
  // router; returns the operation's table row.
  const server::OperationEntry& routed(const Call& call, RecordedRequest& sent) {
    const std::size_t before = service_.requests().size();
    call.make(client_);
    const auto requests = service_.requests();
    EXPECT_EQ(requests.size(), before + 1) << call.operation;
    sent = requests.back();
    const server::RouteResult result = server::route(sent.method, sent.target);
    EXPECT_EQ(result.outcome, server::RouteResult::Outcome::Matched)
        << sent.method << " " << sent.target;
    return server::entryOf(result.request.operation);
  }

  void expectAgreement(const std::vector<Call>& calls) {
    for (const Call& call : calls) {
      RecordedRequest sent;
      const server::OperationEntry& op = routed(call, sent);
      EXPECT_EQ(op.name, std::string_view(call.operation)) << sent.method << " " << sent.target;
      const bool queryOwner = sent.target.find("?owner=") != std::string::npos;
      const bool bodyOwner = sent.body.find("\"owner\":") != std::string::npos;
      const bool wantsQuery = op.owner == OwnerPlacement::Query ||
                              op.owner == OwnerPlacement::QueryAndBody;
      const bool wantsBody = op.owner == OwnerPlacement::Body ||
                             op.owner == OwnerPlacement::QueryAndBody;
      EXPECT_EQ(queryOwner, wantsQuery) << call.operation << ": " << sent.target;
      EXPECT_EQ(bodyOwner, wantsBody) << call.operation << ": " << sent.body;
    }
  }
};

TEST_F(PathAgreement, EveryClientCallReachesItsOperationWithTheOwnerWhereTheTableSaysIt) {
  expectAgreement(clientCalls());
}

TEST_F(PathAgreement, EveryOneOfTheThirteenOperationsReachesItsOperation) {
  expectAgreement(operationCalls());
}

TEST_F(PathAgreement, TheClientCoversEveryOperationOfTheTable) {
  std::set<std::string_view> called;
  for (const Call& call : clientCalls()) called.insert(call.operation);
  for (const server::OperationEntry& op : server::operationTable()) {
    EXPECT_TRUE(called.count(op.name)) << op.name << " has no client call";
  }
}

// Whether a call may be sent again after a lost answer, as the library
// decides it (the CLI makes its calls through the library) and as the
// server's table says, operation by operation: the library retries exactly
// the idempotent rows, every read among them, and no write.
TEST(OperationColumnsAgreement, TheLibraryRetriesTheIdempotentRowsEveryReadAndNoWrite) {
  namespace ops = client::operations;
  const client::Operation* calls[] = {
      &ops::createNamespace, &ops::existNamespace, &ops::deleteNamespace, &ops::listTables,
      &ops::createTable,     &ops::existTable,     &ops::deleteTable,     &ops::addRows,
      &ops::updateRows,      &ops::deleteRows,     &ops::getRows,         &ops::scanRows,
      &ops::listNamespaces,  &ops::listPartitions, &ops::countRows,       &ops::scanTable,
      &ops::createKey,       &ops::listKeys,       &ops::ownKey,          &ops::revokeKey,
  };
  for (const client::Operation* call : calls) {
    // The path template with each placeholder a name.
    std::string target;
    bool inPlaceholder = false;
    for (const char16_t* c = call->wire.pathTemplate; *c; ++c) {
      if (*c == u'{') target += 'x';
      if (*c == u'{' || *c == u'}') inPlaceholder = *c == u'{';
      else if (!inPlaceholder) target += static_cast<char>(*c);
    }
    const auto match = server::serverRoutes().find(call->wire.method, target);
    ASSERT_EQ(match.outcome, server::OperationRoutes::Match::Outcome::Matched)
        << call->wire.method << " " << target;
    const server::OperationEntry& row = *match.entry->target;
    // Sent again as it is only where a repeat changes nothing; a write sent
    // again under its identity only where the service keeps identities (its
    // own writes); anything else, once.
    const client::Repeat repeat = call->repeat;
    EXPECT_EQ(repeat == client::Repeat::Read, row.idempotent) << row.name;
    if (row.access == server::Access::Read) {
      EXPECT_EQ(repeat, client::Repeat::Read) << row.name;
    }
    if (repeat == client::Repeat::Identified) {
      EXPECT_EQ(row.part, server::Part::Service) << row.name;
      EXPECT_EQ(row.access, server::Access::Write) << row.name;
    }
  }
}

// The library checks a request against its page limits before sending it;
// the service refuses what passes its own: the two sides' limits are one.
TEST(LimitsAgreement, TheLibrarysLimitsAreTheServices) {
  const struct {
    const char* what;
    int64_t library;
    int64_t service;
  } pairs[] = {
      {"default page size", limits::kDefaultPageSize, server::limits::kDefaultPageSize},
      {"largest page size", limits::kMaxPageSize, server::limits::kMaxPageSize},
      {"rows of a batch", limits::kMaxBatchRows, static_cast<int64_t>(server::limits::kRowsPerBatch)},
      {"key bytes", static_cast<int64_t>(limits::kMaxKeyBytes),
       static_cast<int64_t>(server::limits::kKeyBytes)},
      {"name bytes", static_cast<int64_t>(limits::kMaxNameBytes),
       static_cast<int64_t>(server::limits::kNameBytes)},
  };
  for (const auto& pair : pairs) EXPECT_EQ(pair.library, pair.service) << pair.what;
}

// The one code table, held against the table of docs/protocol.md that
// clients read: the same numbers with the same names, none missing on
// either side.
TEST(ResultCodeAgreement, TheDocumentedCodesAreTheCodeTable) {
  std::ifstream doc(VELA_PROTOCOL_DOC);
  ASSERT_TRUE(doc) << VELA_PROTOCOL_DOC;
  std::map<int64_t, std::string> documented;
  bool inTable = false;
  for (std::string line; std::getline(doc, line);) {
    if (line == "### Result codes") inTable = true;
    else if (inTable && line.rfind("### ", 0) == 0) break;
    // "| 10004 | table not found | the table does not exist |"
    std::smatch row;
    if (inTable && std::regex_search(line, row, std::regex(R"(^\| (1\d{4}) \| ([^|]+) \|)"))) {
      documented[std::stoll(row[1])] = row[2].str();
    }
  }
  std::map<int64_t, std::string> coded;
  for (const ResultCodeName& entry : kResultCodeNames) coded[static_cast<int64_t>(entry.code)] = entry.name;
  EXPECT_EQ(documented, coded);
  for (const auto& [code, name] : coded) EXPECT_STREQ(resultCodeName(code), name.c_str());
  EXPECT_EQ(resultCodeName(10999), nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace vela
