/*
 * Sends HTTP/1.1 requests one after another over the TCP connection its constructor opens,
 * blocking until each answer is read whole, and turns an answer without the success code into an
 * exception.
 */
#include "RawClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

namespace vela {
namespace bench {

namespace http = boost::beast::http;
namespace net = boost::asio;

RawClient::RawClient(const std::string& address) : stream_(io_) {
  const std::string hostPort = address.substr(address.find("://") + 3);
  const std::size_t colon = hostPort.rfind(':');
  stream_.connect(net::ip::tcp::endpoint(net::ip::make_address(hostPort.substr(0, colon)),
                                         static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))));
}

std::string RawClient::call(const char* method, const std::string& target,
                            const std::string& body) {
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.keep_alive(true);
  request.body() = body;
  request.prepare_payload();
  http::write(stream_, request);
  http::response<http::string_body> response;
  // buffer_ is a member because a read may take in bytes beyond this answer, which the next read
  // must find.
  http::read(stream_, buffer_, response);
  if (response.body().rfind("{\"code\":10000", 0) != 0) {
    throw std::runtime_error(std::string(method) + " " + target + ": " + response.body().substr(0, 200));
  }
  return std::move(response.body());
}

}  // namespace bench
}  // namespace vela
