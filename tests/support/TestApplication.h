// An application object whose owner a test sets and whose GetOwner calls it
// counts.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "vela/host/Application.h"

namespace vela {
namespace testing {

class TestApplication final : public IApplication {
 public:
  explicit TestApplication(std::u16string owner = u"app1");

  std::u16string GetName() const override;
  std::u16string GetVersion() const override;
  const std::u16string& GetOwner() const override;

  // Set the owner only while no operation runs: GetOwner hands out a
  // reference to it.
  void setOwner(std::u16string owner);
  int ownerCalls() const { return ownerCalls_.load(); }
  void resetOwnerCalls() { ownerCalls_.store(0); }

 private:
  std::u16string owner_;
  mutable std::atomic<int> ownerCalls_{0};
};

}  // namespace testing
}  // namespace vela
