/*
 * Supplies a fixed name and version, and an owner handed out by reference, with a count of how
 * often it was asked for.
 */
#include "TestApplication.h"

namespace vela {
namespace testing {

TestApplication::TestApplication(std::u16string owner) : owner_(std::move(owner)) {}

std::u16string TestApplication::GetName() const { return u"vela tests"; }

std::u16string TestApplication::GetVersion() const { return u"0.0.0"; }

const std::u16string& TestApplication::GetOwner() const {
  // The counter is mutable because GetOwner is const.
  ++ownerCalls_;
  return owner_;
}

void TestApplication::setOwner(std::u16string owner) { owner_ = std::move(owner); }

}  // namespace testing
}  // namespace vela
