// The failed-attempt limit per address: its burst, its refill and the wait
// it names.
#include <gtest/gtest.h>

#include "auth/FailedAttempts.h"

namespace vela {
namespace server {
namespace auth {
namespace {

using namespace std::chrono_literals;

TEST(FailedAttemptsTest, AnAddressFailsABurstThenOncePerRefill) {
  FailedAttempts attempts;
  const auto start = FailedAttempts::Clock::time_point{} + 1h;
  for (int i = 0; i < FailedAttempts::kBurst; ++i) {
    EXPECT_FALSE(attempts.blocked("10.0.0.1", start)) << i;
    attempts.failed("10.0.0.1", start);
  }
  const auto wait = attempts.blocked("10.0.0.1", start);
  ASSERT_TRUE(wait);
  EXPECT_EQ(*wait, FailedAttempts::kRefill);
  EXPECT_FALSE(attempts.blocked("10.0.0.2", start)) << "another address is not held back";

  EXPECT_EQ(attempts.blocked("10.0.0.1", start + 2s), 4s);
  EXPECT_FALSE(attempts.blocked("10.0.0.1", start + FailedAttempts::kRefill));
  attempts.failed("10.0.0.1", start + FailedAttempts::kRefill);
  EXPECT_TRUE(attempts.blocked("10.0.0.1", start + FailedAttempts::kRefill));
  // A quiet address gets its whole burst back, no more.
  const auto later = start + 1h;
  for (int i = 0; i < FailedAttempts::kBurst; ++i) attempts.failed("10.0.0.1", later);
  EXPECT_TRUE(attempts.blocked("10.0.0.1", later));
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela
