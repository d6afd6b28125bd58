#include "app/ServiceRuntime.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <csignal>

namespace vela {
namespace server {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

std::unique_ptr<FaultInjectingExchange> faultLayer(const RuntimeOptions& options,
                                                   RequestHandler& handler) {
  if (!options.faultInjection) return nullptr;
  return std::make_unique<FaultInjectingExchange>(handler);
}

tcp::endpoint resolve(net::io_context& io, const ListenAddress& listen) {
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(listen.host, error);
  if (!error) return tcp::endpoint(address, listen.port);
  tcp::resolver resolver(io);
  const auto results = resolver.resolve(listen.host, std::to_string(listen.port));
  return results.begin()->endpoint();
}

}  // namespace

ServiceRuntime::ServiceRuntime(const RuntimeOptions& options)
    : database_(options.databasePath, options.threads),
      service_(database_),
      handler_(service_),
      handlerLayer_(options.wrapHandler ? options.wrapHandler(handler_) : nullptr),
      exchange_(handlerInEffect()),
      faults_(faultLayer(options, handlerInEffect())),
      layer_(options.wrapExchange ? options.wrapExchange(inEffect()) : nullptr),
      io_(static_cast<int>(options.threads)),
      server_(io_, resolve(io_, options.listen), layer_ ? *layer_ : inEffect()),
      threadCount_(options.threads == 0 ? 1 : options.threads) {}

Exchange& ServiceRuntime::inEffect() {
  if (faults_) return *faults_;
  return exchange_;
}

ServiceRuntime::~ServiceRuntime() {
  stop();
  wait();
}

std::string ServiceRuntime::url() const {
  const tcp::endpoint endpoint = server_.endpoint();
  const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                      : endpoint.address().to_string();
  return "http://" + host + ":" + std::to_string(endpoint.port());
}

uint16_t ServiceRuntime::port() const { return server_.endpoint().port(); }

void ServiceRuntime::start() {
  server_.start();
  for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { io_.run(); });
}

void ServiceRuntime::stopOnSignals() {
  signals_.emplace(io_, SIGINT, SIGTERM);
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
}

void ServiceRuntime::stop() {
  if (signals_) {
    // Posted: a signal_set is not safe to touch from several threads.
    net::post(io_, [this] {
      boost::system::error_code ignored;
      signals_->cancel(ignored);
    });
  }
  server_.stop();
}

void ServiceRuntime::wait() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace server
}  // namespace vela
