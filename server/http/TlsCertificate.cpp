/*
 * Builds an OpenSSL server context from a certificate chain and its key, and swaps in a fresh one
 * on request. Construction and reload() both go through load(), so the same checks apply each
 * time. The mutex guards only the pointer: a caller of current() keeps its context alive by its
 * own reference.
 */
#include "http/TlsCertificate.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace vela {
namespace server {
namespace {

namespace ssl = boost::asio::ssl;

std::shared_ptr<ssl::context> load(const std::string& certificateFile, const std::string& keyFile) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                       ssl::context::single_dh_use);
  boost::system::error_code error;
  context->use_certificate_chain_file(certificateFile, error);
  if (error)
    throw std::runtime_error("cannot read the certificate " + certificateFile + ": " +
                             error.message());
  context->use_private_key_file(keyFile, ssl::context::pem, error);
  if (error)
    throw std::runtime_error("cannot read the private key " + keyFile + ": " + error.message());
  // Checked here so that a mismatched pair fails at load, not at a client's handshake.
  if (SSL_CTX_check_private_key(native) != 1)
    throw std::runtime_error("the private key " + keyFile + " is not the certificate's");
  return context;
}

}  // namespace

// load() reads the members, not the moved-from parameters, so both paths must stay declared before
// context_.
TlsCertificate::TlsCertificate(std::string certificateFile, std::string keyFile)
    : certificateFile_(std::move(certificateFile)),
      keyFile_(std::move(keyFile)),
      context_(load(certificateFile_, keyFile_)) {}

std::shared_ptr<ssl::context> TlsCertificate::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return context_;
}

std::string TlsCertificate::reload() {
  try {
    // Loaded before the lock is taken, so file reads don't hold up current(), and a throw leaves
    // context_ as it was.
    auto fresh = load(certificateFile_, keyFile_);
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(fresh);
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace server
}  // namespace vela
