#include "http/HttpServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <iostream>

#include "http/HttpSession.h"
#include "http/SessionRegistry.h"

namespace vela {
namespace server {

namespace net = boost::asio;
using net::ip::tcp;

HttpServer::HttpServer(net::io_context& io, const tcp::endpoint& endpoint, Exchange& exchange)
    : io_(io),
      acceptor_(net::make_strand(io)),
      retry_(acceptor_.get_executor()),
      exchange_(exchange),
      registry_(std::make_shared<SessionRegistry>()) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
  endpoint_ = acceptor_.local_endpoint();
}

HttpServer::~HttpServer() = default;

void HttpServer::start() {
  net::post(acceptor_.get_executor(), [this] { accept(); });
}

void HttpServer::stop() {
  net::post(acceptor_.get_executor(), [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  });
  registry_->stopAll();
}

void HttpServer::accept() {
  if (!acceptor_.is_open()) return;
  // Each connection gets its own strand: its handlers never run at once.
  acceptor_.async_accept(net::make_strand(io_),
                         [this](boost::system::error_code error, tcp::socket socket) {
                           onAccept(error, std::move(socket));
                         });
}

void HttpServer::onAccept(boost::system::error_code error, tcp::socket socket) {
  if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) {
    // Out of descriptors and the like: wait a little instead of spinning.
    std::cerr << "velatable-server: accept: " << error.message() << std::endl;
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([this](boost::system::error_code e) {
      if (!e) accept();
    });
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), exchange_, registry_);
  if (registry_->add(session)) session->start();
  accept();
}

}  // namespace server
}  // namespace vela
