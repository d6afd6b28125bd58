// The server's certificate and key for --tls-cert and --tls-key, as an
// OpenSSL context for new connections: TLS 1.2 and 1.3 only, and by default
// only suites with forward secrecy and authenticated encryption (TlsSuites).
// reload() reads the files again (on SIGHUP): new connections get the new
// context, connections already open keep the one they were made with until
// they close, so a renewal drops nothing.
//
// Each connection's record buffers are given back while it is idle
// (SSL_MODE_RELEASE_BUFFERS) and wiped when given back, so that neither an
// idle connection holds 34 KB of buffers nor freed memory keeps a request's
// plaintext (a key's secret among it).
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>

namespace vela {
namespace server {

// The suites offered, in OpenSSL's list syntax: --tls-ciphers for TLS 1.2,
// --tls-ciphersuites for TLS 1.3.
struct TlsSuites {
  // ECDHE key exchange with AES-GCM or ChaCha20-Poly1305: no plain RSA key
  // exchange (no forward secrecy), no CBC, no SHA-1 MAC.
  static constexpr const char* kDefaultTls12 =
      "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
  // Every TLS 1.3 suite OpenSSL enables by default is of that kind.
  static constexpr const char* kDefaultTls13 =
      "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

  std::string tls12 = kDefaultTls12;
  std::string tls13 = kDefaultTls13;
};

class TlsCertificate {
 public:
  // Throws std::runtime_error naming the file when one cannot be read or
  // the key does not belong to the certificate, and std::invalid_argument
  // naming the option when a list of suites names none OpenSSL has.
  TlsCertificate(std::string certificateFile, std::string keyFile, TlsSuites suites = {});

  std::shared_ptr<boost::asio::ssl::context> current() const;
  // Empty when the files were loaded; else why not, and the old ones stay.
  std::string reload();

 private:
  std::string certificateFile_;
  std::string keyFile_;
  TlsSuites suites_;
  mutable std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> context_;
};

}  // namespace server
}  // namespace vela
