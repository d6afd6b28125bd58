// Runs a write unit on a store and waits for its completion, for tests that
// drive the storage interface directly.
#pragma once

#include <exception>
#include <future>
#include <memory>

#include "storage/Storage.h"

namespace vela {
namespace server {
namespace testing {

// Rethrows what refused or failed the unit.
inline void writeAndWait(Storage& storage, Storage::WriteWork work) {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  storage.submit(std::move(work), [promise](std::exception_ptr error) {
    if (error) {
      promise->set_exception(error);
    } else {
      promise->set_value();
    }
  });
  done.get();
}

}  // namespace testing
}  // namespace server
}  // namespace vela
