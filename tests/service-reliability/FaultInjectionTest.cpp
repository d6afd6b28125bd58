// Scripted faults of the real server against every operation of the
// library: each fault ends the call with the operation's failure value (or,
// for a late or slow answer, its success), nothing escapes, the last error is
// what the library promises, and no call hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "AdminClient.h"
#include "CaseLabel.h"
#include "LibraryUnderTest.h"
#include "Record.h"
#include "ServerProcess.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;
using namespace std::chrono_literals;

// What a faulted call must end with.
enum class Outcome {
  Succeeds,       // success value, last error (empty, 0)
  FailsQuietly,   // failure value, last error (empty, 0): an answer other than 200 or a refusal
  FailsThrowing,  // failure value, last error (message, 2): transport or JSON failure
};

struct FaultCase {
  const char* label;
  std::string rule;  // members of the rule besides method, pathPrefix and count
  Outcome outcome;
};

// Every row but the last three spoils the answer; those three only slow it.
const FaultCase kFaults[] = {
    // Only 200 counts: any other status is a failure, whatever the body says.
    {"Status503Text", R"("fault":"status","status":503,"contentType":"text/plain","body":"busy")",
     Outcome::FailsQuietly},
    {"Status500Envelope",
     R"("fault":"status","status":500,"body":"{\"code\":10012,\"data\":null}")",
     Outcome::FailsQuietly},
    {"Status404", R"("fault":"status","status":404,"body":"{\"code\":10001,\"data\":null}")",
     Outcome::FailsQuietly},
    {"Status201Success", R"("fault":"status","status":201,"body":"{\"code\":10000,\"data\":true}")",
     Outcome::FailsQuietly},
    {"Status204Empty", R"("fault":"status","status":204)", Outcome::FailsQuietly},
    // A 200 that refuses: decoded, not thrown.
    {"Status200Refusal", R"("fault":"status","status":200,"body":"{\"code\":10012,\"data\":null}")",
     Outcome::FailsQuietly},
    // A 200 that is not JSON: the body read throws.
    {"Status200TextType",
     R"("fault":"status","status":200,"contentType":"text/plain","body":"{\"code\":10000,\"data\":true}")",
     Outcome::FailsThrowing},
    {"Status200MalformedJson", R"("fault":"status","status":200,"body":"{\"code\":100")",
     Outcome::FailsThrowing},
    // The service's answer, cut: the connection breaks under the client.
    {"ResetAfterHeaders", R"("fault":"reset-after-headers")", Outcome::FailsThrowing},
    {"CloseMidBody", R"("fault":"close-mid-body")", Outcome::FailsThrowing},
    {"DelayedReset", R"("fault":"reset-after-headers","delayMs":100)", Outcome::FailsThrowing},
    // Late or slow, but whole: the library has no time-out of its own.
    {"Delay200ms", R"("fault":"delay","delayMs":200)", Outcome::Succeeds},
    {"Trickle", R"("fault":"trickle","chunkBytes":7,"intervalMs":2)", Outcome::Succeeds},
    {"DelayedTrickle", R"("fault":"trickle","chunkBytes":64,"intervalMs":10,"delayMs":50)",
     Outcome::Succeeds},
};

// One operation of the library. Each attempt works on names of its own, so
// that an attempt whose change went through (the cut answers carry the
// request out) does not spoil the next; prepare runs unfaulted.
struct Operation {
  const char* name;
  const char* method;
  std::function<void(const std::u16string& ns, const std::u16string& attempt)> prepare;
  std::function<bool(const std::u16string& ns, const std::u16string& attempt)> succeeds;
};

std::vector<Operation> operations() {
  auto newRow = [](const std::u16string& key) {
    auto row = std::make_shared<Record>(u"p", key, u"*");
    row->with(u"n", Long, u"1");
    return row;
  };
  return {
      {"createNamespace", "POST", nullptr,
       [](auto& ns, auto& a) { return store::createNamespace(ns + u"-" + a); }},
      {"existNamespace", "GET", nullptr, [](auto& ns, auto&) { return store::existNamespace(ns); }},
      {"deleteNamespace", "DELETE",
       [](auto& ns, auto& a) { ASSERT_TRUE(store::createNamespace(ns + u"-" + a)); },
       [](auto& ns, auto& a) { return store::deleteNamespace(ns + u"-" + a); }},
      // Other attempts add tables: the one made in the set-up must be listed.
      {"listTables", "GET", nullptr,
       [](auto& ns, auto&) {
         const std::vector<std::u16string> names = store::listTables(ns);
         return std::find(names.begin(), names.end(), u"t") != names.end();
       }},
      {"createTable", "POST", nullptr,
       [](auto& ns, auto& a) { return store::createTable(ns, u"t-" + a); }},
      {"existTable", "GET", nullptr, [](auto& ns, auto&) { return store::existTable(ns, u"t"); }},
      {"deleteTable", "DELETE",
       [](auto& ns, auto& a) { ASSERT_TRUE(store::createTable(ns, u"t-" + a)); },
       [](auto& ns, auto& a) { return store::deleteTable(ns, u"t-" + a); }},
      {"addRows", "POST", nullptr,
       [newRow](auto& ns, auto& a) { return store::addRows(ns, u"t", {newRow(a).get()}); }},
      {"addRowsWithSchema", "POST", nullptr,
       [newRow](auto& ns, auto& a) { return store::addRows(ns, u"t", {newRow(a).get()}, 3); }},
      {"updateRows", "PUT", nullptr,
       [newRow](auto& ns, auto&) { return store::updateRows(ns, u"t", {newRow(u"r").get()}); }},
      {"deleteRows", "DELETE", nullptr,
       [](auto& ns, auto& a) { return store::deleteRows(ns, u"t", u"p", {a}); }},
      {"getRow", "POST", nullptr,
       [](auto& ns, auto&) {
         return store::getRow(ns, u"t", u"p", u"r", Record::factory()) != nullptr;
       }},
      {"scanRows", "POST", nullptr,
       [](auto& ns, auto&) {
         auto filter = IRowScanFilter::create();
         filter->setPartitionKey(u"p");
         return !store::scanRows(ns, u"t", filter.get(), Record::factory()).empty();
       }},
  };
}

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.label; }

// How many times the whole table runs; more for a long soak.
int runs() {
  const char* text = std::getenv("VELA_FAULT_RUNS");
  return text ? std::max(1, std::atoi(text)) : 1;
}

// No faulted call may come near cpprestsdk's 30 s time-out: the slowest
// scripted fault takes well under a second.
constexpr auto kHangBound = 10s;

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    library_ = std::make_unique<LibraryUnderTest>();
    ServerProcess::Options options;
    options.extraArguments = {"--enable-fault-injection"};
    server_ = std::make_unique<ServerProcess>(options);
    library_->useServer(server_->url());
  }
  static void TearDownTestSuite() {
    std::cout << "[ faults   ] " << calls_ << " faulted calls, longest " << longest_.count()
              << " ms" << std::endl;
    server_.reset();
    library_.reset();
  }

  static std::unique_ptr<LibraryUnderTest> library_;
  static std::unique_ptr<ServerProcess> server_;
  static std::chrono::milliseconds longest_;
  static int calls_;
};

std::unique_ptr<LibraryUnderTest> FaultInjectionTest::library_;
std::unique_ptr<ServerProcess> FaultInjectionTest::server_;
std::chrono::milliseconds FaultInjectionTest::longest_{0};
int FaultInjectionTest::calls_ = 0;

TEST_P(FaultInjectionTest, EveryOperationEndsAsTheFaultDictates) {
  const FaultCase& fault = GetParam();
  AdminClient admin(server_->port());
  const std::u16string ns = u"fi-" + utf16(fault.label);
  ASSERT_TRUE(store::createNamespace(ns));
  ASSERT_TRUE(store::createTable(ns, u"t"));
  Record row(u"p", u"r");
  ASSERT_TRUE(store::addRows(ns, u"t", {&row}));

  int attempt = 0;
  for (int run = 0; run < runs(); ++run) {
    for (const Operation& op : operations()) {
      SCOPED_TRACE(std::string(op.name) + " run " + std::to_string(run));
      const std::u16string faulted = u"a" + utf16(std::to_string(++attempt));
      if (op.prepare) op.prepare(ns, faulted);
      admin.addFault(std::string("{\"method\":\"") + op.method +
                     R"(","pathPrefix":"/thirdtable/","count":1,)" + fault.rule + "}");

      bool succeeded = false;
      const WatchedCall call = watch([&] { succeeded = op.succeeds(ns, faulted); });
      const LastError error = LibraryUnderTest::lastError();
      ++calls_;
      longest_ = std::max(longest_, call.elapsed);

      EXPECT_FALSE(call.escaped) << call.escapedWhat;
      EXPECT_LT(call.elapsed, kHangBound);
      EXPECT_EQ(admin.pendingFaults(), 0) << "the fault met the operation's request";
      switch (fault.outcome) {
        case Outcome::Succeeds:
          EXPECT_TRUE(succeeded);
          EXPECT_EQ(error.type, ErrorTypeNone);
          EXPECT_EQ(utf8(error.message), "");
          break;
        case Outcome::FailsQuietly:
          EXPECT_FALSE(succeeded);
          EXPECT_EQ(error.type, ErrorTypeNone);
          EXPECT_EQ(utf8(error.message), "");
          break;
        case Outcome::FailsThrowing:
          EXPECT_FALSE(succeeded);
          EXPECT_EQ(error.type, ErrorTypeStandardException);
          EXPECT_NE(utf8(error.message), "");
          break;
      }
      if (fault.outcome != Outcome::Succeeds) {
        // The same call without a fault works: the failure was the fault's.
        const std::u16string control = u"c" + utf16(std::to_string(++attempt));
        if (op.prepare) op.prepare(ns, control);
        EXPECT_TRUE(op.succeeds(ns, control)) << "unfaulted control call";
        EXPECT_EQ(LibraryUnderTest::lastError().type, ErrorTypeNone);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjectionTest, ::testing::ValuesIn(kFaults), CaseLabel());

}  // namespace
}  // namespace testing
}  // namespace vela
