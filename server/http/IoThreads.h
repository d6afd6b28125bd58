// The I/O threads of the service: one io_context per thread, each run by
// exactly that thread. A connection lives on one of them from accept to
// close, so its handlers never hop between threads and never need a strand.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace vela {
namespace server {

class IoThreads {
 public:
  explicit IoThreads(std::size_t count);
  // Joins the threads if wait() has not; the contexts go last.
  ~IoThreads();
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  std::size_t size() const { return contexts_.size(); }
  boost::asio::io_context& context(std::size_t index) { return *contexts_[index]; }

  // Starts one thread per context. Each keeps running while it has work or
  // until release() is called.
  void start();
  // From any thread: the contexts may end once their last work is done.
  void release();
  // Returns when every thread has ended.
  void wait();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
};

}  // namespace server
}  // namespace vela
