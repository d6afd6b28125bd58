#include "HeldBodies.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>
#include <vector>

namespace vela {
namespace bench {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

// One chunk of this size is shared by all uploads, so the client's own memory does not grow with
// bodyBytes.
constexpr std::size_t kChunk = 64 * 1024;

class Upload : public std::enable_shared_from_this<Upload> {
 public:
  enum class State { Sending, Held, Refused, Failed };

  Upload(net::io_context& io, const tcp::endpoint& server, const HeldBodiesOptions& options,
         const std::string& chunk, std::size_t& unsettled)
      : socket_(io),
        server_(server),
        left_(options.chunked ? 0 : options.bodyBytes - 1),
        chunk_(chunk),
        unsettled_(unsettled) {
    header_ = "POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\n";
    if (!options.key.empty()) header_ += "Authorization: Bearer " + options.key + "\r\n";
    header_ += options.chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                               : "Content-Length: " + std::to_string(options.bodyBytes) + "\r\n\r\n";
  }

  State state() const { return state_; }

  void start() {
    socket_.async_connect(server_, [self = shared_from_this()](boost::system::error_code e) {
      if (e) return self->settle(State::Failed);
      // Listening starts before the first write, so an answer that comes during the upload is
      // noticed.
      self->listen();
      net::async_write(self->socket_, net::buffer(self->header_),
                       [self](boost::system::error_code e, std::size_t) {
                         if (e) return self->settle(State::Failed);
                         self->sendBody();
                       });
    });
  }

  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // Any byte from the server before the body is complete is its refusal.
  void listen() {
    socket_.async_read_some(net::buffer(answer_),
                            [self = shared_from_this()](boost::system::error_code e, std::size_t n) {
                              if (!e && n > 0) return self->settle(State::Refused);
                              // A read also ends with an error when close cancels it; by then the
                              // state is settled and stays.
                              if (e && self->state_ == State::Sending) self->settle(State::Failed);
                            });
  }

  void sendBody() {
    if (state_ != State::Sending) return;
    if (left_ == 0) return settle(State::Held);
    // A body of 150000 bytes goes out as 65536, 65536 and 18927 bytes, one short of the total.
    const std::size_t n = std::min(left_, chunk_.size());
    net::async_write(socket_, net::buffer(chunk_.data(), n),
                     [self = shared_from_this(), n](boost::system::error_code e, std::size_t) {
                       if (e) {
                         if (self->state_ == State::Sending) self->settle(State::Failed);
                         return;
                       }
                       self->left_ -= n;
                       self->sendBody();
                     });
  }

  // Read and write can both report an end; only the first counts, so the counter drops once per
  // upload.
  void settle(State state) {
    if (state_ != State::Sending) return;
    state_ = state;
    --unsettled_;
  }

  tcp::socket socket_;
  tcp::endpoint server_;
  std::string header_;
  std::size_t left_;
  // The chunk and the counter belong to holdBodies and must outlive the upload.
  const std::string& chunk_;
  std::size_t& unsettled_;
  std::array<char, 512> answer_{};
  State state_ = State::Sending;
};

}  // namespace

HeldBodiesResult holdBodies(uint16_t port, const HeldBodiesOptions& options,
                            const std::function<void()>& whileHeld) {
  net::io_context io;
  const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
  const std::string chunk(kChunk, ' ');
  std::size_t unsettled = options.connections;
  std::vector<std::shared_ptr<Upload>> uploads;
  for (std::size_t i = 0; i < options.connections; ++i) {
    uploads.push_back(std::make_shared<Upload>(io, server, options, chunk, unsettled));
    uploads.back()->start();
  }
  while (unsettled > 0 && io.run_one() > 0) {
  }
  HeldBodiesResult result;
  for (const auto& upload : uploads) {
    switch (upload->state()) {
      case Upload::State::Held: ++result.held; break;
      case Upload::State::Refused: ++result.refused; break;
      default: ++result.failed; break;
    }
  }
  whileHeld();
  for (const auto& upload : uploads) upload->close();
  io.restart();
  io.poll();
  return result;
}

}  // namespace bench
}  // namespace vela
