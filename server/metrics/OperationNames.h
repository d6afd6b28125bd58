// What a request is, as the metrics label it: the service's operation by
// its name in protocol/OperationTable.h, or "admin", "explorer" for those
// scopes and "other" for a service path that is no operation. Read from the
// request's route, matched once by the chain. Thread-safe once made.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "http/Exchange.h"

namespace vela {
namespace server {

class OperationNames {
 public:
  OperationNames();

  // The labels, by index.
  std::size_t size() const { return names_.size(); }
  std::string_view name(std::size_t index) const { return names_[index]; }

  std::size_t indexOf(const Route& route) const;
  // The same for a request line served by scope's part (tools and tests).
  std::size_t indexOf(Scope scope, std::string_view method, std::string_view target) const;

 private:
  std::vector<std::string_view> names_;  // the service's rows first, in their order
  std::size_t admin_, explorer_, other_;
};

}  // namespace server
}  // namespace vela
