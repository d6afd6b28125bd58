/*
 * Starts one server for a whole suite and measures what it answers. The library, server and admin
 * client are static and shared by the suite's tests, so stored data outlives a single test, while
 * SetUp resets only the server address and the owner. answerTo reads the server's counters before
 * and after a call, so nothing else may send requests meanwhile.
 */
#include "ServiceUnderTest.h"

namespace vela {
namespace testing {

std::unique_ptr<LibraryUnderTest> ServiceUnderTest::library_;
std::unique_ptr<ServerProcess> ServiceUnderTest::server_;
std::unique_ptr<AdminClient> ServiceUnderTest::admin_;

void ServiceUnderTest::SetUpTestSuite() {
  library_ = std::make_unique<LibraryUnderTest>();
  ServerProcess::Options options;
  options.extraArguments = {"--enable-fault-injection"};
  server_ = std::make_unique<ServerProcess>(options);
  admin_ = std::make_unique<AdminClient>(server_->port());
}

void ServiceUnderTest::TearDownTestSuite() {
  admin_.reset();
  if (server_) {
    EXPECT_EQ(server_->stop(), 0);
  }
  server_.reset();
  library_.reset();
}

void ServiceUnderTest::SetUp() {
  // The library is created before the server, so this check covers both pointers used below.
  ASSERT_TRUE(server_);
  library_->useServer(server_->url());
  library_->setOwner(u"app1");
}

std::string ServiceUnderTest::answerTo(const std::function<void()>& call) {
  const AnswerCounts before = admin_->counts();
  const WatchedCall watched = watch(call);
  EXPECT_FALSE(watched.escaped) << watched.escapedWhat;
  const AnswerCounts answered = admin_->counts().since(before);
  if (answered.entries.size() != 1 || answered.entries[0].count != 1)
    return "not one answer: " + answered.describe();
  const AnswerCounts::Entry& entry = answered.entries[0];
  return entry.method + " " + std::to_string(entry.status) + " " + std::to_string(entry.code);
}

}  // namespace testing
}  // namespace vela
