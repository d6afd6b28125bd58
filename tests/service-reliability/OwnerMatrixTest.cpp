// Every operation that carries an owner, sent through the library with
// owners that are not the namespace's (another one, look-alikes, empty, too
// long): each is refused with the exact code, returns the failure value, and
// the rightful owner then finds everything as it was.
#include <gtest/gtest.h>

#include "CaseLabel.h"
#include "Record.h"
#include "ServiceUnderTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

using namespace std::string_literals;

enum class Refusal { Stranger, BadRequest, TooLarge };

struct OwnerVariant {
  const char* label;
  std::u16string owner;
  Refusal refusal;
};

// None of these is app1, the owner of every namespace here.
const OwnerVariant kVariants[] = {
    {"another owner", u"app2", Refusal::Stranger},
    {"empty", u"", Refusal::BadRequest},
    // The library encodes the owner, so these reach the service as typed:
    // percent signs, NUL, blanks and case are part of the name, not decoration.
    {"percent-encoded look-alike", u"%61pp1", Refusal::Stranger},
    {"encoded NUL as text", u"app1%00", Refusal::Stranger},
    {"real NUL", u"app1\0"s, Refusal::Stranger},
    {"NUL inside",
     u"app\0"
     u"1"s,
     Refusal::Stranger},
    {"trailing blank", u"app1 ", Refusal::Stranger},
    {"leading blank", u" app1", Refusal::Stranger},
    {"upper case", u"APP1", Refusal::Stranger},
    {"line break", u"app1\r\n", Refusal::Stranger},
    {"full-width digits and letters", u"\uff41\uff50\uff50\uff11", Refusal::Stranger},
    {"query in the owner", u"app1&owner=app1", Refusal::Stranger},
    {"at the limit", u"app1" + std::u16string(252, u'x'), Refusal::Stranger},
    {"over the limit", u"app1" + std::u16string(253, u'x'), Refusal::TooLarge},
};

struct Endpoint {
  const char* label;
  const char* method;
  int strangerCode;  // what an owner other than the namespace's hears
  int ownerCode;     // what app1 hears
  // The call on the fixture's namespace; true when it returned its success value.
  std::function<bool(const std::u16string& ns)> call;
};

std::shared_ptr<Record> intruder(const std::u16string& key) {
  auto row = std::make_shared<Record>(u"p", key, u"*");
  row->with(u"v", Long, u"666");
  return row;
}

const Endpoint kEndpoints[] = {
    // Taken whoever asks; the owner only decides how it is refused.
    {"createNamespace", "POST", 10003, 10003, [](auto& ns) { return store::createNamespace(ns); }},
    {"deleteNamespace", "DELETE", 10006, 10000,
     [](auto& ns) { return store::deleteNamespace(ns + u"-empty"); }},
    {"listTables", "GET", 10006, 10000,
     [](auto& ns) { return store::listTables(ns) == Names{u"t"}; }},
    {"createTable", "POST", 10006, 10000, [](auto& ns) { return store::createTable(ns, u"t2"); }},
    {"deleteTable", "DELETE", 10006, 10000, [](auto& ns) { return store::deleteTable(ns, u"t"); }},
    {"addRows", "POST", 10006, 10000,
     [](auto& ns) { return store::addRows(ns, u"t", {intruder(u"new").get()}); }},
    {"addRowsOverwriting", "POST", 10006, 10000,
     [](auto& ns) { return store::addRows(ns, u"t", {intruder(u"r").get()}, 9); }},
    {"updateRows", "PUT", 10006, 10000,
     [](auto& ns) { return store::updateRows(ns, u"t", {intruder(u"r").get()}); }},
    {"deleteRows", "DELETE", 10006, 10000,
     [](auto& ns) { return store::deleteRows(ns, u"t", u"p", {u"r"}); }},
    {"getRow", "POST", 10006, 10000,
     [](auto& ns) { return store::getRow(ns, u"t", u"p", u"r", Record::factory()) != nullptr; }},
    {"scanRows", "POST", 10006, 10000,
     [](auto& ns) {
       auto filter = IRowScanFilter::create();
       filter->setPartitionKey(u"p");
       return store::scanRows(ns, u"t", filter.get(), Record::factory()).size() == 1;
     }},
};

class OwnerMatrixTest : public ServiceUnderTest, public ::testing::WithParamInterface<Endpoint> {
 protected:
  void SetUp() override {
    ServiceUnderTest::SetUp();
    ns_ = u"om-" + utf16(GetParam().label);
    ASSERT_TRUE(store::createNamespace(ns_));
    ASSERT_TRUE(store::createNamespace(ns_ + u"-empty"));
    ASSERT_TRUE(store::createTable(ns_, u"t"));
    Record row(u"p", u"r");
    row.with(u"v", Long, u"1");
    ASSERT_TRUE(store::addRows(ns_, u"t", {&row}));
    tag_ = store::getRow(ns_, u"t", u"p", u"r", Record::factory())->getETag();
  }

  // As app1: both namespaces, the one table and its one row as SetUp left them.
  void expectUntouched() {
    library_->setOwner(u"app1");
    EXPECT_TRUE(store::existNamespace(ns_ + u"-empty"));
    EXPECT_EQ(store::listTables(ns_ + u"-empty"), Names{});
    EXPECT_EQ(store::listTables(ns_), Names{u"t"});
    auto filter = IRowScanFilter::create();
    filter->setPartitionKey(u"p");
    const auto rows = store::scanRows(ns_, u"t", filter.get(), Record::factory());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->getRowKey(), u"r");
    EXPECT_EQ(rows[0]->getETag(), tag_);
    EXPECT_EQ(asRecord(rows[0]).received.at(u"v").text, u"1");
  }

  std::u16string ns_;
  std::u16string tag_;
};

TEST_P(OwnerMatrixTest, OnlyTheOwnerGetsThrough) {
  const Endpoint& endpoint = GetParam();
  for (const OwnerVariant& variant : kVariants) {
    SCOPED_TRACE(variant.label);
    const int code = variant.refusal == Refusal::Stranger     ? endpoint.strangerCode
                     : variant.refusal == Refusal::BadRequest ? 10001
                                                              : 10011;
    library_->setOwner(variant.owner);
    bool succeeded = true;
    EXPECT_EQ(answerTo([&] { succeeded = endpoint.call(ns_); }), answer(endpoint.method, code));
    EXPECT_FALSE(succeeded) << "the failure value";
    expectUntouched();
  }
  // The same call as the owner goes through: the probes were able to.
  library_->setOwner(u"app1");
  bool succeeded = false;
  EXPECT_EQ(answerTo([&] { succeeded = endpoint.call(ns_); }),
            answer(endpoint.method, endpoint.ownerCode));
  EXPECT_EQ(succeeded, endpoint.ownerCode == 10000);
}

INSTANTIATE_TEST_SUITE_P(Endpoints, OwnerMatrixTest, ::testing::ValuesIn(kEndpoints), CaseLabel());

}  // namespace
}  // namespace testing
}  // namespace vela
