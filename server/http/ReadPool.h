// The threads that run the service's reads (Storage::read with what the
// operation builds of its answer), apart from the I/O threads: a long scan
// then starves no connection that shares its I/O thread, and the number of
// reads made at once is bounded (--read-threads), as are the store's reader
// connections, one per thread. The answer goes back through its
// connection's thread (onConnectionThread), as a write's does.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <utility>

namespace vela {
namespace server {

class ReadPool {
 public:
  explicit ReadPool(std::size_t threads) : threads_(threads), pool_(threads) {}
  // Waits for the reads in flight.
  ~ReadPool() { pool_.join(); }
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  std::size_t size() const { return threads_; }

  template <class Work>
  void post(Work&& work) {
    boost::asio::post(pool_, std::forward<Work>(work));
  }

 private:
  std::size_t threads_;
  boost::asio::thread_pool pool_;
};

}  // namespace server
}  // namespace vela
