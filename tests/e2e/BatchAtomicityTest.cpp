// A batch is all or nothing: one row that the service refuses leaves the
// table as it was, the rows in front of it included.
#include <gtest/gtest.h>

#include "ServiceTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class BatchAtomicityTest : public OneRowTest {
 protected:
  BatchAtomicityTest() : OneRowTest(u"existing") {}
};

struct BadField {
  const char* why;
  const char16_t* name;
  // A plain integer, so that the table can list 7, which is no TableValueType; the cast happens
  // when the row is built.
  int32_t type;
  const char16_t* text;
};

TEST_F(BatchAtomicityTest, AnInvalidFieldRefusesTheWholeAdd) {
  const BadField cases[] = {
      {"a Long that is not a number", u"v", Long, u"abc"},
      {"a Long beyond 64 bits", u"v", Long, u"9223372036854775808"},
      {"a Long with trailing text", u"v", Long, u"12abc"},
      {"a Double that overflows", u"v", Double, u"1e999"},
      {"a Double that is not a number", u"v", Double, u"2.5kg"},
      {"a Bool that is not true or false", u"v", Bool, u"TRUE"},
      {"a type outside 0..3", u"v", 7, u"x"},
      {"a field named like a key member", u"etag", String, u"x"},
      {"a field without a name", u"", String, u"x"},
  };
  for (const BadField& c : cases) {
    Record good(u"p", u"good");
    good.with(u"v", Long, u"5");
    Record bad(u"p", u"bad");
    bad.with(c.name, static_cast<TableValueType>(c.type), c.text);
    EXPECT_FALSE(store::addRows(ns_, u"t", {&good, &bad})) << c.why;
    expectTheRowAlone();
  }
}

TEST_F(BatchAtomicityTest, ARuleBrokenLateInTheBatchUndoesTheRowsBefore) {
  Record fresh(u"p", u"fresh");
  Record clash(u"p", u"existing");
  EXPECT_FALSE(store::addRows(ns_, u"t", {&fresh, &clash})) << "row exists";
  expectTheRowAlone();

  Record update(u"p", u"existing", tag_);
  update.with(u"v", Long, u"2");
  Record missing(u"p", u"missing", u"*");
  EXPECT_FALSE(store::updateRows(ns_, u"t", {&update, &missing})) << "row not found";
  Record stale(u"p", u"existing", u"not-the-tag");
  EXPECT_FALSE(store::updateRows(ns_, u"t", {&update, &stale})) << "entity tag mismatch";
  expectTheRowAlone();
}

}  // namespace
}  // namespace testing
}  // namespace vela
