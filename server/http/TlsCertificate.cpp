#include "http/TlsCertificate.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace vela {
namespace server {
namespace {

namespace ssl = boost::asio::ssl;

std::shared_ptr<ssl::context> load(const std::string& certificateFile, const std::string& keyFile,
                                   const TlsSuites& suites) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                       ssl::context::single_dh_use);
  SSL_CTX_set_options(native, SSL_OP_CLEANSE_PLAINTEXT);
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  if (SSL_CTX_set_cipher_list(native, suites.tls12.c_str()) != 1)
    throw std::invalid_argument("--tls-ciphers " + suites.tls12 + " names no suite this OpenSSL has");
  if (SSL_CTX_set_ciphersuites(native, suites.tls13.c_str()) != 1)
    throw std::invalid_argument("--tls-ciphersuites " + suites.tls13 +
                                " names no suite this OpenSSL has");
  boost::system::error_code error;
  context->use_certificate_chain_file(certificateFile, error);
  if (error)
    throw std::runtime_error("cannot read the certificate " + certificateFile + ": " +
                             error.message());
  context->use_private_key_file(keyFile, ssl::context::pem, error);
  if (error)
    throw std::runtime_error("cannot read the private key " + keyFile + ": " + error.message());
  if (SSL_CTX_check_private_key(native) != 1)
    throw std::runtime_error("the private key " + keyFile + " is not the certificate's");
  return context;
}

}  // namespace

TlsCertificate::TlsCertificate(std::string certificateFile, std::string keyFile,
                               TlsSuites suites)
    : certificateFile_(std::move(certificateFile)),
      keyFile_(std::move(keyFile)),
      suites_(std::move(suites)),
      context_(load(certificateFile_, keyFile_, suites_)) {}

std::shared_ptr<ssl::context> TlsCertificate::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return context_;
}

std::string TlsCertificate::reload() {
  try {
    auto fresh = load(certificateFile_, keyFile_, suites_);
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(fresh);
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace server
}  // namespace vela
