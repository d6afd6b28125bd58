// The small operations of B1 and B5, each as a library call and its raw
// baseline. The answers they expect come from the canned answers (Workload).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "RawCpprest.h"

namespace vela {
namespace bench {

struct SmallOperation {
  std::string name;
  std::function<bool()> library;
  std::function<bool()> raw;
};

// createNamespace, existTable, getRow. `raw` must outlive the result.
std::vector<SmallOperation> smallOperations(const RawClient& raw);

constexpr size_t kSmallOperationCount = 3;
std::string smallOperationName(size_t index);

}  // namespace bench
}  // namespace vela
