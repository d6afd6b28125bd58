#include "client/TransportFailure.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <optional>

namespace vela {
namespace client {
namespace {

namespace asio = boost::asio;

constexpr auto kProbeTime = std::chrono::seconds(3);

int portOf(const web::uri& base) {
  if (base.port() > 0) return base.port();
  return base.scheme() == "https" ? 443 : 80;
}

struct Handshake {
  bool completed = false;
  long verifyResult = X509_V_OK;  // what OpenSSL found wrong with the chain
};

// One TLS handshake with the service, its chain checked against the client's
// CAs but never against the host name; nothing is sent over it. nullopt when
// no connection came about within kProbeTime.
std::optional<Handshake> probe(const web::uri& base, const std::string& caFile) {
  try {
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    if (caFile.empty())
      context.set_default_verify_paths();
    else
      context.load_verify_file(caFile);
    // Verification is read after the handshake, so that it always completes.
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    SSL_set_tlsext_host_name(stream.native_handle(), base.host().c_str());
    asio::ip::tcp::resolver resolver(io);
    std::optional<Handshake> outcome;
    resolver.async_resolve(
        base.host(), std::to_string(portOf(base)),
        [&](const boost::system::error_code& resolved, asio::ip::tcp::resolver::results_type hosts) {
          if (resolved) return;
          asio::async_connect(stream.lowest_layer(), hosts,
                              [&](const boost::system::error_code& connected, const auto&) {
                                if (connected) return;
                                stream.async_handshake(
                                    asio::ssl::stream_base::client,
                                    [&](const boost::system::error_code& shaken) {
                                      Handshake handshake;
                                      handshake.completed = !shaken;
                                      handshake.verifyResult =
                                          SSL_get_verify_result(stream.native_handle());
                                      outcome = handshake;
                                    });
                              });
        });
    io.run_for(kProbeTime);
    return outcome;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool unknownIssuer(long result) {
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

void set(Error& error, TlsFailure tls, std::string message) {
  error.tls = tls;
  error.message = std::move(message);
  error.reachedService = false;
}

}  // namespace

void classifyTransportFailure(Error& error, const web::http::http_exception& exception,
                              const web::uri& base, const std::string& caFile) {
  // cpprestsdk hands on OpenSSL's own error code for a failed handshake.
  const unsigned long code = static_cast<unsigned long>(exception.error_code().value());
  const bool sslError = ERR_GET_LIB(code) == ERR_LIB_SSL;
  const std::string host = base.host();
  if (base.scheme() == "https" && sslError &&
      ERR_GET_REASON(code) == SSL_R_WRONG_VERSION_NUMBER) {
    set(error, TlsFailure::PlainPortOverHttps,
        "the service at port " + std::to_string(portOf(base)) +
            " does not speak TLS (the handshake got no TLS answer): use http://");
  } else if (base.scheme() == "https" && sslError &&
             ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    const std::optional<Handshake> handshake = probe(base, caFile);
    if (!handshake || !handshake->completed) return;
    if (handshake->verifyResult == X509_V_OK) {
      set(error, TlsFailure::CertificateNameMismatch,
          "the service's certificate does not name " + host +
              ": use a host name that it names, or make it with a subject alternative name for " +
              host);
    } else if (unknownIssuer(handshake->verifyResult)) {
      set(error, TlsFailure::UntrustedCertificate,
          std::string("the service's certificate is not trusted (") +
              X509_verify_cert_error_string(handshake->verifyResult) +
              "): give the file of the CA that signed it (ClientOptions::caFile)");
    } else {
      set(error, TlsFailure::CertificateRefused,
          std::string("the service's certificate is refused: ") +
              X509_verify_cert_error_string(handshake->verifyResult));
    }
  } else if (base.scheme() == "http" &&
             std::string(exception.what()).find("Failed to read HTTP status line") !=
                 std::string::npos) {
    // A plain service that broke off says the same: only a handshake tells.
    const std::optional<Handshake> handshake = probe(base, caFile);
    if (handshake && handshake->completed)
      set(error, TlsFailure::TlsPortOverHttp,
          "the service at port " + std::to_string(portOf(base)) + " speaks TLS: use https://");
  }
}

}  // namespace client
}  // namespace vela
