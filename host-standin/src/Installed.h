// The object a host interface's Get() hands out, as Set() installed it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vela {
namespace detail {

// Every object ever installed stays alive until exit (and the holder is
// never destroyed), so a pointer that get() handed out never dangles.
template <class T>
class Installed {
 public:
  explicit Installed(std::shared_ptr<T> fallback) : fallback_(std::move(fallback)) {
    current_.store(fallback_.get());
  }

  T* get() const { return current_.load(std::memory_order_acquire); }

  // An empty object puts the fallback back.
  void set(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!object) {
      current_.store(fallback_.get(), std::memory_order_release);
      return;
    }
    current_.store(object.get(), std::memory_order_release);
    kept_.push_back(std::move(object));
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<T>> kept_;
  std::shared_ptr<T> fallback_;
  std::atomic<T*> current_{nullptr};
};

}  // namespace detail
}  // namespace vela
