// The threads that run the service's reads (Storage::read with what the
// operation builds of its answer), apart from the I/O threads: a long scan
// then starves no connection that shares its I/O thread, and the number of
// reads made at once is bounded (--read-threads), as are the store's reader
// connections, one per thread. The answer goes back through its
// connection's thread (onConnectionThread), as a write's does.
//
// The read threads run at a lower priority than the rest of the service
// (nice, raised by readNice, which needs no privilege): when reads keep every
// processor busy, the I/O threads and the store's writer, which wake for
// short steps, get a processor soon after they wake instead of queueing
// behind reads, and the reads still get every processor that nothing else
// of the service wants. Measured with one writer beside 16 saturating
// readers: docs/benchmarks.md (B7).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace vela {
namespace server {

class ReadPool {
 public:
  // How much the read threads' nice value is raised over the service's own
  // (at most to 19); 0 leaves them as the other threads are.
  static constexpr int kDefaultNice = 10;

  explicit ReadPool(std::size_t threads, int readNice = kDefaultNice);
  // Waits for the reads in flight and those posted.
  ~ReadPool();
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  template <class Work>
  void post(Work&& work) {
    boost::asio::post(context_, std::forward<Work>(work));
  }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace server
}  // namespace vela
