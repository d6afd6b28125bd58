// The server's certificate and key for --tls-cert and --tls-key, as an
// OpenSSL context for new connections: TLS 1.2 and 1.3 only. reload()
// reads the files again (on SIGHUP): new connections get the new context,
// connections already open keep the one they were made with until they
// close, so a renewal drops nothing.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>

namespace vela {
namespace server {

class TlsCertificate {
 public:
  // Throws std::runtime_error naming the file when one cannot be read or
  // the key does not belong to the certificate.
  TlsCertificate(std::string certificateFile, std::string keyFile);

  std::shared_ptr<boost::asio::ssl::context> current() const;
  // Empty when the files were loaded; else why not, and the old ones stay.
  std::string reload();

 private:
  std::string certificateFile_;
  std::string keyFile_;
  mutable std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> context_;
};

}  // namespace server
}  // namespace vela
