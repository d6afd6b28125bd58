// A process-wide budget of bytes held in memory, thread-safe. Two are kept:
//
//   - request bodies: a connection reserves its body's length before it
//     reads the body; a request that does not fit is refused (HTTP 503)
//     instead of being buffered, so that many large uploads at once cannot
//     exhaust memory;
//   - answers (AnswerBudget.h): what is made to be sent, from when it is
//     made until it is written, so that clients that ask and do not read
//     cannot exhaust memory either.
#pragma once

#include <atomic>
#include <cstddef>

namespace vela {
namespace server {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : limit_(bytes) {}
  virtual ~BodyBudget() = default;
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  std::size_t limit() const { return limit_; }
  // Reserved now, for the metrics.
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

  // Bytes of the budget, given back when it goes. Empty (holds nothing)
  // when default-made, moved from or refused.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    explicit operator bool() const { return budget_ != nullptr; }
    std::size_t bytes() const { return bytes_; }
    void release();
    // Takes more bytes of the same budget if they fit; false (nothing
    // changed) when they do not.
    bool grow(std::size_t more);

   private:
    friend class BodyBudget;
    Reservation(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // An empty reservation when bytes do not fit in what is left.
  Reservation reserve(std::size_t bytes);
  // Counts bytes that are held already, whether they fit or not: the next
  // reserve sees them.
  Reservation hold(std::size_t bytes);

 protected:
  // Called once bytes have come back, on the thread that gave them back.
  virtual void freed() {}

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace server
}  // namespace vela
