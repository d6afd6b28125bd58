// The client library as these tests drive it: pointed at one server, with
// an owner a test sets, a logger that keeps quiet (thousands of calls would
// flood the output), and the calling thread's last error at hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "vela/host/Application.h"
#include "vela/host/ErrorInfoManager.h"

namespace vela {
namespace testing {

class LibraryUnderTest {
 public:
  // Installs the application object (owner app1) and the quiet logger.
  LibraryUnderTest();

  void useServer(const std::string& url);
  // Only while no operation runs on another thread.
  void setOwner(const std::u16string& owner);

  static LastError lastError();

 private:
  std::shared_ptr<VelaApplication> application_;
};

// One library call watched: how long it took and whether anything escaped
// it (which the library must never let happen).
struct WatchedCall {
  std::chrono::milliseconds elapsed{0};
  bool escaped = false;
  std::string escapedWhat;
};
WatchedCall watch(const std::function<void()>& call);

std::string utf8(const std::u16string& text);
// ASCII text only (labels, numbers).
std::u16string utf16(const std::string& ascii);

}  // namespace testing
}  // namespace vela
