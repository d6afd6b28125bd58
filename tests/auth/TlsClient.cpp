#include "TlsClient.h"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <regex>
#include <stdexcept>

namespace vela {
namespace testing {

namespace net = boost::asio;
namespace http = boost::beast::http;

// Order matters: the stream uses both io and context, so they are declared first and destroyed
// last. The buffer lives here and not in send() because a read may take in bytes beyond the
// current response, which the next read needs.
struct TlsConnection::State {
  net::io_context io;
  net::ssl::context context{net::ssl::context::tls_client};
  std::unique_ptr<net::ssl::stream<net::ip::tcp::socket>> stream;
  boost::beast::flat_buffer buffer;
};

TlsConnection::TlsConnection(const TlsTarget& target)
    : state_(std::make_unique<State>()), hostName_(target.hostName) {
  state_->context.load_verify_file(target.caFile);
  state_->context.set_verify_mode(net::ssl::verify_peer);
  // Made only after the context is set up, because a new SSL object takes its verify mode from the
  // context at creation.
  state_->stream =
      std::make_unique<net::ssl::stream<net::ip::tcp::socket>>(state_->io, state_->context);
  auto& stream = *state_->stream;
  stream.set_verify_callback(net::ssl::host_name_verification(target.hostName));
  // Sends the name in the handshake (SNI), while the callback above checks it against the
  // certificate. Neither affects where the socket connects, so a test can ask for a name the
  // server does not have.
  SSL_set_tlsext_host_name(stream.native_handle(), target.hostName.c_str());
  auto& socket = stream.next_layer();
  socket.open(net::ip::tcp::v4());
  // Binding between open and connect fixes the source address; port 0 lets the system pick a free
  // one.
  socket.bind({net::ip::make_address(target.fromAddress), 0});
  socket.connect({net::ip::make_address("127.0.0.1"), target.port});
  boost::system::error_code error;
  stream.handshake(net::ssl::stream_base::client, error);
  if (error) throw std::runtime_error("TLS handshake: " + error.message());
}

TlsConnection::~TlsConnection() {
  // The overload taking an error code keeps a failed close from throwing out of the destructor.
  boost::system::error_code ignored;
  state_->stream->next_layer().close(ignored);
}

TlsReply TlsConnection::send(const std::string& method, const std::string& path,
                             const std::string& body, const std::string& authorization,
                             const ExtraFields& extra) {
  http::request<http::string_body> request(http::string_to_verb(method), path, 11);
  request.set(http::field::host, hostName_);
  if (!authorization.empty()) request.set(http::field::authorization, authorization);
  for (const auto& [name, value] : extra) request.insert(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(*state_->stream, request);
  http::response<http::string_body> response;
  http::read(*state_->stream, state_->buffer, response);

  TlsReply reply;
  reply.status = response.result_int();
  reply.body = response.body();
  reply.retryAfter = std::string(response[http::field::retry_after]);
  reply.wwwAuthenticate = std::string(response[http::field::www_authenticate]);
  std::smatch code;
  if (std::regex_search(reply.body, code, std::regex(R"(^\{"code":(\d+))")))
    reply.code = std::stoi(code[1]);
  return reply;
}

TlsReply sendOverTls(const TlsTarget& target, const std::string& method, const std::string& path,
                     const std::string& body, const std::string& authorization,
                     const ExtraFields& extra) {
  return TlsConnection(target).send(method, path, body, authorization, extra);
}

}  // namespace testing
}  // namespace vela
