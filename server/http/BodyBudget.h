// A process-wide budget of bytes held in memory, thread-safe. Two are kept:
//
//   - request bodies: a connection reserves its body's length before it
//     reads the body (a chunked body, whose length is known only at its
//     end, claims its bytes as they arrive); a request that does not fit is
//     refused (HTTP 503) instead of being buffered, so that many large
//     uploads at once cannot exhaust memory. Each holder (a key, or where
//     keys are off an owner or an address) holds at most holderShare() of
//     the budget once it is half used, so that one cannot starve the others;
//   - answers (AnswerBudget.h): what is made to be sent, from when it is
//     made until it is written, so that clients that ask and do not read
//     cannot exhaust memory either.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace vela {
namespace server {

class BodyBudget {
 public:
  // The part of the budget one holder may hold once half of it is used
  // (never less than one largest body).
  static constexpr std::size_t kHolderShareDivisor = 8;
  std::size_t holderShare() const;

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
    // More bytes for the same holder; false (and nothing more held) when
    // they do not fit.
    bool extend(std::size_t more);

   private:
    friend class BodyBudget;
    Reservation(BodyBudget* budget, std::size_t bytes, std::string holder)
        : budget_(budget), bytes_(bytes), holder_(std::move(holder)) {}
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
    std::string holder_;
  };

  // An empty reservation when bytes do not fit in what is left.
  Reservation reserve(std::size_t bytes);
  // The same, counted for holder: refused too when holder would hold more
  // than its share while the budget is more than half used.
  Reservation reserve(std::size_t bytes, const std::string& holder);
  // Counts bytes that are held already, whether they fit or not: the next
  // reserve sees them.
  Reservation hold(std::size_t bytes);

 protected:
  // Called once bytes have come back, on the thread that gave them back.
  virtual void freed() {}

 private:
  bool take(std::size_t bytes, const std::string& holder);
  void giveBack(std::size_t bytes, const std::string& holder);

  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::mutex holdersMutex_;
  std::map<std::string, std::size_t> holders_;  // only those holding bytes
};

}  // namespace server
}  // namespace vela
