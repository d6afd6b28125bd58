/*
 * Counts a callback as stray unless it comes between callStarts and callReturned, on the thread
 * that made those calls.
 */
#include "CallbackWatch.h"

namespace vela {
namespace testing {

void CallbackWatch::callStarts() {
  // Stored before the flag, so a callback that sees inCall_ true compares with this call's thread.
  caller_.store(std::this_thread::get_id());
  inCall_.store(true);
}

void CallbackWatch::callReturned() { inCall_.store(false); }

HttpClient::TableStore::RowFactory CallbackWatch::factory() {
  // Needs a shared_ptr that already owns this watch.
  std::shared_ptr<CallbackWatch> self = shared_from_this();
  return [self]() -> std::shared_ptr<ITableRow> {
    self->noteCallback();
    ++self->made_;
    return std::make_shared<WatchedRow>(self);
  };
}

void CallbackWatch::noteCallback() {
  if (!inCall_.load() || caller_.load() != std::this_thread::get_id()) ++stray_;
}

void WatchedRow::deserialize(ITableRowSerializeContext* context) {
  watch_->noteCallback();
  fields_.deserialize(context);
}

}  // namespace testing
}  // namespace vela
