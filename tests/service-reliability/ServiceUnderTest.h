// The base of the access tests: one server with fault injection on (for its
// answer counts) per test program, the library pointed at it as owner app1,
// and a check that a call was answered with exactly one result code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdminClient.h"
#include "LibraryUnderTest.h"
#include "Record.h"
#include "ServerProcess.h"

namespace vela {
namespace testing {

using Names = std::vector<std::u16string>;

class ServiceUnderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // Runs call, which must send exactly one request, and returns what the
  // server answered it: "POST 200 10006". Fails the test if the call let an
  // exception escape.
  static std::string answerTo(const std::function<void()>& call);
  static std::string answer(const char* method, int code) {
    return std::string(method) + " 200 " + std::to_string(code);
  }

  static std::unique_ptr<LibraryUnderTest> library_;
  static std::unique_ptr<ServerProcess> server_;
  static std::unique_ptr<AdminClient> admin_;
};

}  // namespace testing
}  // namespace vela
