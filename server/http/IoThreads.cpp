#include "http/IoThreads.h"

#include <boost/asio/post.hpp>

namespace vela {
namespace server {

IoThreads::IoThreads(std::size_t count) {
  if (count == 0) count = 1;
  for (std::size_t i = 0; i < count; ++i) {
    // Concurrency hint 1: one thread runs each context, so the scheduler
    // never wakes another thread for a handler.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

IoThreads::~IoThreads() {
  release();
  wait();
}

void IoThreads::start() {
  for (auto& context : contexts_) {
    threads_.emplace_back([&io = *context] { io.run(); });
  }
}

void IoThreads::release() {
  // Each guard is reset on its own context's thread; a guard is not safe to
  // touch from two threads at once, and release() may come from a signal
  // handler's thread as well as from the owner.
  for (std::size_t i = 0; i < contexts_.size(); ++i) {
    boost::asio::post(*contexts_[i], [guard = &guards_[i]] { guard->reset(); });
  }
}

void IoThreads::wait() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace server
}  // namespace vela
