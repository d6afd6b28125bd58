// Names travel percent-encoded in the path and come back exactly as sent.
#include <gtest/gtest.h>

#include "CaseLabel.h"
#include "NameRoundTrip.h"
#include "ServiceTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class NamesTest : public ServiceTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NamesTest, RoundTripsThroughEveryOperation) {
  const std::u16string& name = GetParam().name;
  const std::u16string ns = name + u"-ns";
  std::shared_ptr<ITableRow> found;
  ASSERT_NO_FATAL_FAILURE(storeAndReadByName(ns, name, found));

  Record update(name, name, found->getETag());
  ASSERT_TRUE(store::updateRows(ns, name, {&update}));
  EXPECT_TRUE(store::deleteRows(ns, name, name, {name}));
  EXPECT_TRUE(store::deleteTable(ns, name));
  EXPECT_TRUE(store::deleteNamespace(ns));
  EXPECT_FALSE(store::existNamespace(ns));
}

TEST_P(NamesTest, AnOwnerOfAnyTextOwnsItsNamespace) {
  // The namespace keeps a plain prefix, so the text under test is the owner.
  const std::u16string ns = uniqueName(u"owned");
  setOwner(GetParam().name);
  ASSERT_TRUE(store::createNamespace(ns));
  ASSERT_TRUE(store::createTable(ns, u"t")) << "the owner of the query matches the stored owner";
  Record row(u"p", u"r");
  ASSERT_TRUE(store::addRows(ns, u"t", {&row}));
  Record update(u"p", u"r", u"*");
  EXPECT_TRUE(store::updateRows(ns, u"t", {&update})) << "query and body owner are the same text";
  // The longer owner differs only at its end. If "a&b=c" were cut at the ampersand, it and
  // "a&b=cx" would both shrink to "a" and the delete would wrongly succeed.
  setOwner(GetParam().name + u"x");
  EXPECT_FALSE(store::deleteTable(ns, u"t"));
}

INSTANTIATE_TEST_SUITE_P(
    Special, NamesTest,
    ::testing::Values(NameCase{"slash", u"a/b"}, NameCase{"question", u"what?owner=x"},
                      NameCase{"percent", u"100%25%"}, NameCase{"space", u"with space"},
                      NameCase{"hash", u"#tag"}, NameCase{"plus", u"1+1"},
                      NameCase{"placeholder", u"{name}"}, NameCase{"dots", u".."},
                      NameCase{"latin", u"\u00fcber-gr\u00f6\u00dfe"},
                      NameCase{"cjk", u"\u8868\u683c"}, NameCase{"emoji", u"\U0001F600"},
                      NameCase{"ampersand", u"a&b=c"}),
    CaseLabel());

}  // namespace
}  // namespace testing
}  // namespace vela
