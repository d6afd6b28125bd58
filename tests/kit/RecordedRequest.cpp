/*
 * Finds a recorded request's header by walking the list in the order received.
 */
#include "RecordedRequest.h"

#include <boost/beast/core/string.hpp>

namespace vela {
namespace testing {

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (boost::beast::iequals(entry.first, name)) return entry.second;
  }
  // A header sent with an empty value looks the same as an absent one.
  return std::string();
}

}  // namespace testing
}  // namespace vela
