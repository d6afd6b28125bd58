// The scripted service, the capturing logger and a vela::Client on that
// service for owner "app1" (short time-out, quick retries).
#pragma once

#include <chrono>

#include "ServiceFixture.h"
#include "vela/Client.h"

namespace vela {
namespace testing {

class ClientFixture : public ServiceFixture {
 protected:
  ClientOptions optionsFor(const std::string& owner) const {
    ClientOptions options;
    options.baseAddress = baseAddress();
    options.owner = owner;
    options.timeout = std::chrono::milliseconds(2000);
    // The tests read the log lines, which a client writes only when asked.
    options.log = ClientLog::Everything;
    return options;
  }

  Client client_{optionsFor("app1")};
};

// A scan answer of these rows, one field "n" each.
std::string pageAnswer(const std::vector<std::string>& rowKeys, bool hasMore, int page = 0);

}  // namespace testing
}  // namespace vela
