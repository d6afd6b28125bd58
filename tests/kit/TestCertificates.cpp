/*
 * Builds a throw-away CA and a server certificate signed by it from three openssl commands, each
 * run by a helper that throws unless the command exits with zero. The order matters: the signing
 * step reads the CA's certificate and key, the request and the extension file, all written before
 * it.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vela {
namespace testing {
namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCertificates makeCertificates(const std::string& folder, const std::string& caName,
                                  const std::string& serverName) {
  const std::string ca = folder + "/" + caName;
  const std::string server = folder + "/" + serverName;
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 " + ec + " -keyout " + ca + ".key -out " + ca +
      ".pem -days 2 -subj /CN=" + caName);
  run("openssl req " + ec + " -keyout " + server + ".key -out " + server +
      ".csr -subj /CN=localhost");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it.
  std::ofstream(server + ".ext") << "subjectAltName=DNS:localhost\n";
  run("openssl x509 -req -in " + server + ".csr -CA " + ca + ".pem -CAkey " + ca +
      ".key -CAcreateserial -days 2 -out " + server + ".pem -extfile " + server + ".ext");
  return {ca + ".pem", server + ".pem", server + ".key"};
}

}  // namespace testing
}  // namespace vela
