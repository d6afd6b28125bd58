// The failed-attempt limit per address: its burst, its refill, the wait it
// names, and which addresses count as one.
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

TEST(FailedAttemptsTest, AnIpv6Slash64AndAMappedIpv4AddressCountAsOne) {
  const struct {
    const char* address;
    const char* unit;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // a dual-stack socket's IPv4 peer
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},  // the next /64 is another client
      {"::1", "::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"unknown", "unknown"},  // no address: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(FailedAttempts::unitOf(c.address), c.unit) << c.address;

  // Spread over one /64, a guesser still has one bucket.
  FailedAttempts attempts;
  const auto start = FailedAttempts::Clock::time_point{} + 1h;
  for (int i = 0; i < FailedAttempts::kBurst; ++i)
    attempts.failed("2001:db8:1:2::" + std::to_string(i + 1), start);
  EXPECT_TRUE(attempts.blocked("2001:db8:1:2:ffff::9", start));
  EXPECT_FALSE(attempts.blocked("2001:db8:1:3::1", start));
  for (int i = 0; i < FailedAttempts::kBurst; ++i) attempts.failed("::ffff:10.0.0.9", start);
  EXPECT_TRUE(attempts.blocked("10.0.0.9", start));
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela
