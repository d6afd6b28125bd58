// The owner a request body names: the string of its top-level "owner"
// member, read as the body streams past, with no document built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {

enum class OwnerRead {
  // As far as the first top-level owner member and no further: the owner
  // usually comes first, so the rest of a large body is not looked at, and
  // nothing after it is checked. For the answer budget's sharer, which runs
  // before the body is read for its operation.
  UpToOwner,
  // The whole body, which must be one JSON object: a body the service will
  // refuse as no JSON object names no owner. For the traffic view.
  WholeBody,
};

// nullopt when there is no such member, or its value is no string; the
// first member counts where there are more.
std::optional<std::string> bodyOwner(std::string_view body, OwnerRead read);

}  // namespace server
}  // namespace vela
