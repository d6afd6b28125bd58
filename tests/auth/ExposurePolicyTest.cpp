// Where the service may start: loopback as it likes, any other address with
// keys and TLS, or with --insecure-open and a warning naming the risk.
#include <gtest/gtest.h>

#include "app/ExposurePolicy.h"

namespace vela {
namespace server {
namespace {

TEST(ExposurePolicyTest, OnlyLoopbackOrKeysWithTlsStartWithoutAWord) {
  struct Case {
    bool loopback, auth, tls, insecureOpen;
    const char* outcome;  // "" starts quietly, "!" refused, else the warning holds it
  };
  const std::vector<Case> cases = {
      {true, false, false, false, ""},
      {true, false, false, true, ""},
      {false, true, true, false, ""},
      {false, false, false, false, "!"},
      {false, true, false, false, "!"},
      {false, false, true, false, "!"},
      {false, false, false, true, "reads and writes every owner's data, and keys and data cross"},
      {false, true, false, true, "keys and data cross the network in clear"},
      {false, false, true, true, "reads and writes every owner's data"},
  };
  for (const Case& c : cases) {
    const Exposure exposure{"0.0.0.0", c.loopback, c.auth, c.tls, c.insecureOpen};
    const std::string name = std::to_string(c.loopback) + std::to_string(c.auth) +
                             std::to_string(c.tls) + std::to_string(c.insecureOpen);
    if (std::string(c.outcome) == "!") {
      EXPECT_THROW(checkExposure(exposure), std::invalid_argument) << name;
      continue;
    }
    const std::string warning = checkExposure(exposure);
    if (*c.outcome == '\0') {
      EXPECT_EQ(warning, "") << name;
    } else {
      EXPECT_NE(warning.find(c.outcome), std::string::npos) << name << ": " << warning;
      EXPECT_NE(warning.find("--insecure-open on 0.0.0.0"), std::string::npos) << warning;
    }
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
