// The base of tests that run operations against the scripted service: it
// installs a capturing logger and a test application object (owner "app1")
// and points the configured base address at the service; TearDown puts the
// host's defaults back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CapturingLogger.h"
#include "ScriptedService.h"
#include "TestApplication.h"
#include "vela/host/ErrorInfoManager.h"

namespace vela {
namespace testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The calling thread's last error.
  static LastError lastError();
  // Puts an entry in the calling thread's last error, so a test can see an
  // operation clear it.
  static void presetLastError(const std::u16string& message);

  // "http://127.0.0.1:<port>", narrow.
  std::string baseAddress() const;

  // The request and response lines that the library should log for a call
  // to the service: the tag and the host's description of the exchange, with
  // the base address as the library's client shows it.
  std::u16string expectedRequestLine(const std::string& method, const std::string& target) const;
  std::u16string expectedResponseLine(const std::string& method, const std::string& target,
                                      int status, const std::string& body = "") const;

  ScriptedService service_;
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
  std::shared_ptr<TestApplication> application_ = std::make_shared<TestApplication>(u"app1");

 private:
  std::u16string savedAddress_;
};

std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);

}  // namespace testing
}  // namespace vela
