// One request as the scripted test service received it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace testing {

struct RecordedRequest {
  std::string method;  // "POST"
  std::string target;  // path with its query, as sent: "/thirdtable/namespace/sales?owner=app1"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;    // the body bytes, de-chunked

  // The value of the first header of that name (compared without case), or
  // the empty string.
  std::string header(const std::string& name) const;
};

}  // namespace testing
}  // namespace vela
