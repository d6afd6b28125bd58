// Request targets through the router: matched, unknown or refused as a bad
// request, never anything else; and the names of a matched target, encoded
// again, route to the very same names (nothing is lost or merged on the way,
// "%2F" and NUL included).
#include <string>

#include "ServiceFuzzChecks.h"
#include "service/Router.h"

namespace {

using namespace vela;
using namespace vela::server;

// Percent-encodes each byte outside the letters, digits and "-._~", so a name can't add a
// separator to the target: "a/b" becomes "a%2Fb", since '/' is 0x2F, with high half 2 and low half
// 15, the digit F.
std::string encodeSegment(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Taking the bytes as unsigned keeps c >> 4 within 0 to 15; a negative char from 0x80 up would
  // index before kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

void replaceOnce(std::string& text, const std::string& placeholder, const std::string& with) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), with);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};
  if (size == 0) return 0;
  const char* method = kMethods[data[0] % 4];
  const std::string target(reinterpret_cast<const char*>(data) + 1, size - 1);
  RouteResult result;
  if (!fuzz::parsesOrRefuses([&] { result = route(method, target); })) return 0;
  if (result.outcome == RouteResult::Outcome::MethodNotAllowed)
    fuzz::require(!result.allowed.empty(), "405 lists the methods the path takes");
  if (result.outcome != RouteResult::Outcome::Matched) return 0;

  // The same operation with the decoded names sent as the library sends them,
  // each percent-encoded as one segment into its row's path.
  const ServiceRequest& first = result.request;
  std::string again = "/" + std::string(entryOf(first.operation).path);
  replaceOnce(again, "{namespace}", encodeSegment(first.namespaceName));
  replaceOnce(again, "{table}", encodeSegment(first.tableName));
  if (first.queryOwner) again += "?owner=" + encodeSegment(*first.queryOwner);
  const RouteResult second = route(method, again);
  fuzz::require(second.outcome == RouteResult::Outcome::Matched, "re-encoded names route again");
  fuzz::require(second.request.operation == first.operation, "to the same operation");
  fuzz::require(second.request.namespaceName == first.namespaceName, "with the same namespace");
  fuzz::require(second.request.tableName == first.tableName, "with the same table");
  fuzz::require(second.request.queryOwner == first.queryOwner, "with the same owner");
  return 0;
}
