// A throw-away certificate authority and a server certificate it signed,
// made with the openssl command in a folder of the test's.
#pragma once

#include <string>

namespace vela {
namespace testing {

struct TestCertificates {
  std::string caFile;           // the CA's certificate (PEM)
  std::string certificateFile;  // the server's, for the names below
  std::string keyFile;          // the server's private key
};

// A CA named caName in folder/caName.*, and a server certificate for
// DNS:localhost (no IP address, so that 127.0.0.1 is a wrong host name) in
// folder/serverName.*. Throws std::runtime_error when openssl fails.
TestCertificates makeCertificates(const std::string& folder, const std::string& caName = "ca",
                                  const std::string& serverName = "server");

}  // namespace testing
}  // namespace vela
