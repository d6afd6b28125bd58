/*
 * Writes the first cutAfter bytes of a prepared answer to a connection, in one piece or in paced
 * chunks, then ends it as the plan says. sendOnWire starts a WireSend, whose next() issues one
 * asynchronous write; onWritten counts what went out and comes back to next(), at once or after
 * the timer, until finish() reports through done. One operation is pending at a time, so the count
 * needs no lock.
 */
#include "faults/WireSend.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>
#include <sstream>

namespace vela {
namespace server {
namespace {

namespace net = boost::asio;

using Finished = std::function<void(bool keepConnection)>;

class WireSend : public std::enable_shared_from_this<WireSend> {
 public:
  WireSend(HttpStream& stream, std::chrono::milliseconds writeTimeout, WirePlan plan,
           Finished done)
      : stream_(stream),
        writeTimeout_(writeTimeout),
        plan_(std::move(plan)),
        timer_(stream.get_executor()),
        done_(std::move(done)) {
    // Keeps next() from reading past the end of the bytes when the plan asks for more than there
    // are.
    plan_.cutAfter = std::min(plan_.cutAfter, plan_.bytes.size());
  }

  void next() {
    if (sent_ == plan_.cutAfter) return finish();
    const std::size_t left = plan_.cutAfter - sent_;
    // With cutAfter 10 and chunkBytes 4 the writes are 4, 4 and 2 bytes.
    const std::size_t chunk = plan_.chunkBytes == 0 ? left : std::min(plan_.chunkBytes, left);
    stream_.expires_after(writeTimeout_);
    // The buffer points into plan_.bytes, so the handler's shared pointer must keep this object
    // alive until the write completes.
    net::async_write(stream_, net::buffer(plan_.bytes.data() + sent_, chunk),
                     [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                       self->onWritten(error, n);
                     });
  }

 private:
  void onWritten(boost::system::error_code error, std::size_t bytes) {
    if (error) return done_(false);
    sent_ += bytes;
    // No pause follows the last chunk, so finish() is not held back by an interval.
    if (sent_ < plan_.cutAfter && plan_.interval.count() > 0) {
      timer_.expires_after(plan_.interval);
      timer_.async_wait([self = shared_from_this()](boost::system::error_code) { self->next(); });
      return;
    }
    next();
  }

  void finish() {
    switch (plan_.ending) {
      case WirePlan::Ending::AsAnswered:
        return done_(plan_.keepAlive);
      case WirePlan::Ending::Close:
        // The session shuts the sending side down, then closes: a FIN.
        return done_(false);
      case WirePlan::Ending::Reset: {
        // A zero linger time makes close() send RST instead of FIN.
        boost::system::error_code ignored;
        // Must come before close(), which is what acts on the linger setting.
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
        stream_.socket().close(ignored);
        return done_(false);
      }
    }
  }

  HttpStream& stream_;
  std::chrono::milliseconds writeTimeout_;
  WirePlan plan_;
  std::size_t sent_ = 0;
  net::steady_timer timer_;
  Finished done_;
};

}  // namespace

SerialisedAnswer serialise(const HttpResponse& response) {
  std::ostringstream out;
  out << response;
  SerialisedAnswer answer;
  answer.bytes = out.str();
  // Content-Length bodies go out unchanged, so the header is what comes before.
  answer.headerBytes = answer.bytes.size() - response.body().size();
  return answer;
}

void sendOnWire(HttpStream& stream, std::chrono::milliseconds writeTimeout, WirePlan plan,
                Finished done) {
  // The pointer made here is temporary: from the first write on, the pending handlers own the
  // object. With cutAfter 0 nothing is written and done runs before this returns.
  std::make_shared<WireSend>(stream, writeTimeout, std::move(plan), std::move(done))->next();
}

}  // namespace server
}  // namespace vela
