// Which Host and Origin headers the service takes: the rules that keep a
// page of another site from reading or writing through a browser.
#include "http/HostPolicy.h"

#include <gtest/gtest.h>

namespace vela {
namespace server {
namespace {

TEST(HostPolicy, HostHeaders) {
  const struct {
    const char* listen;
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:8765", true},
      {"127.0.0.1", "localhost:8765", true},
      {"127.0.0.1", "LocalHost:8765", true},  // names compare without case
      {"127.0.0.1", "localhost", true},
      {"127.0.0.1", "[::1]:8765", true},
      {"::1", "[::1]:8765", true},
      {"localhost", "127.0.0.1:1", true},
      {"myhost", "myhost:8765", true},  // the name the service was told to listen on
      {"127.0.0.1", "attacker.example:8765", false},  // a rebound name
      {"127.0.0.1", "localhost.attacker.example", false},
      {"127.0.0.1", "127.0.0.1.attacker.example", false},
      {"127.0.0.1", "192.168.1.5:8765", false},  // an address the service was not told
      {"127.0.0.1", "", false},
      {"127.0.0.1", "[::1", false},           // bracket left open
      {"127.0.0.1", "localhost:80x", false},  // a port that is not digits
      {"127.0.0.1", "localhost:80:80", false},
      {"127.0.0.1", "[::1]x", false},
      // Listening on every address: any address literal, still no name.
      {"0.0.0.0", "192.168.1.5:8765", true},
      {"::", "[fe80::1]:8765", true},
      {"0.0.0.0", "attacker.example:8765", false},
  };
  for (const auto& c : cases) {
    const HostPolicy policy(ListenAddress{c.listen, 8765});
    EXPECT_EQ(policy.hostAllowed(c.host), c.allowed) << c.listen << " / " << c.host;
  }
}

TEST(HostPolicy, NamesGivenByOption) {
  const HostPolicy policy(ListenAddress{"0.0.0.0", 8765}, {"db.internal", "Proxy.Example"});
  EXPECT_TRUE(policy.hostAllowed("db.internal:8765"));
  EXPECT_TRUE(policy.hostAllowed("proxy.example"));
  EXPECT_TRUE(policy.sameOrigin("http://db.internal:8765", "db.internal:8765"));
  EXPECT_FALSE(policy.hostAllowed("db.internal.attacker.example"));
  EXPECT_FALSE(policy.hostAllowed("internal:8765"));
}

TEST(HostPolicy, SameOrigin) {
  const HostPolicy policy(ListenAddress{"127.0.0.1", 8765});
  const struct {
    const char* origin;
    const char* host;
    bool same;
  } cases[] = {
      {"http://localhost:8765", "localhost:8765", true},
      {"http://127.0.0.1:8765", "127.0.0.1:8765", true},
      {"http://LOCALHOST:8765", "localhost:8765", true},
      {"http://localhost", "localhost:80", true},  // the browser leaves the default port out
      {"http://localhost:3000", "localhost:8765", false},  // another service on this machine
      {"https://localhost:8765", "localhost:8765", false},
      {"null", "localhost:8765", false},  // a sandboxed or local page
      {"", "localhost:8765", false},
      {"http://localhost:8765/", "localhost:8765", false},
      {"http://attacker.example:8765", "attacker.example:8765", false},  // rebound: same, but not ours
      {"http://127.0.0.1:8765", "localhost:8765", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.sameOrigin(c.origin, c.host), c.same) << c.origin << " / " << c.host;
  }
  const HostPolicy onTls(ListenAddress{"127.0.0.1", 8765}, {}, true);
  EXPECT_TRUE(onTls.sameOrigin("https://localhost:8765", "localhost:8765"));
  EXPECT_TRUE(onTls.sameOrigin("https://localhost", "localhost:443"));
  EXPECT_FALSE(onTls.sameOrigin("http://localhost:8765", "localhost:8765"));
}

TEST(HostPolicy, LoopbackListenAddresses) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true}, {"LOCALHOST", true},   {"127.0.0.1", true},    {"127.4.5.6", true},
      {"::1", true},       {"0.0.0.0", false},    {"::", false},          {"192.168.0.10", false},
      {"myhost", false},   {"localhost.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(HostPolicy, StateChangingMethods) {
  for (const char* method : {"GET", "HEAD", "OPTIONS"}) EXPECT_FALSE(isStateChanging(method)) << method;
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "PROPFIND"}) {
    EXPECT_TRUE(isStateChanging(method)) << method;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
