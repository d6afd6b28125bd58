// A TLS set-up that cannot work ends at the first attempt, with its cause
// and its fix: against the real server over real TLS, the library's Error
// names which fault it was, and the command-line tool says what to pass.
#include <gtest/gtest.h>

#include <string>

#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TemporaryDirectory.h"
#include "TestCertificates.h"
#include "vela/Client.h"

namespace vela {
namespace testing {
namespace {

TEST(TlsFailureTest, EachFaultIsNamedWithItsFixAndNotRetried) {
  TemporaryDirectory directory;
  const TestCertificates certificates = makeCertificates(directory.path());
  const std::string otherCa = makeCertificates(directory.path(), "other-ca", "other").caFile;
  ServerProcess::Options tlsOptions;
  tlsOptions.extraArguments = {"--tls-cert", certificates.certificateFile, "--tls-key",
                               certificates.keyFile};
  ServerProcess tls(tlsOptions);
  ServerProcess plain;
  const std::string tlsPort = std::to_string(tls.port());
  const std::string plainPort = std::to_string(plain.port());

  const struct {
    const char* what;
    std::string url;
    std::string caFile;
    TlsFailure expected;
    std::string toolSays;  // in the command-line tool's message
  } cases[] = {
      {"no CA given: the system's do not know the test CA", "https://localhost:" + tlsPort, "",
       TlsFailure::UntrustedCertificate,
       "the service's certificate is not trusted: pass --cacert FILE (or VELATABLE_CACERT)"},
      {"another CA", "https://localhost:" + tlsPort, otherCa, TlsFailure::UntrustedCertificate,
       "the service's certificate is not trusted: pass --cacert FILE (or VELATABLE_CACERT)"},
      {"the certificate names localhost only", "https://127.0.0.1:" + tlsPort,
       certificates.caFile, TlsFailure::CertificateNameMismatch,
       "the service's certificate does not name 127.0.0.1: use in --url a host name"},
      {"http:// to the TLS port", "http://localhost:" + tlsPort, certificates.caFile,
       TlsFailure::TlsPortOverHttp,
       "speaks TLS: use --url https://localhost:" + tlsPort},
      {"https:// to a plain port", "https://localhost:" + plainPort, certificates.caFile,
       TlsFailure::PlainPortOverHttps,
       "does not speak TLS: use --url http://localhost:" + plainPort},
  };
#ifdef VELATABLE_CLI
  const char* cli = VELATABLE_CLI;
#else
  const char* cli = nullptr;
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientOptions options;
    options.baseAddress = c.url;
    options.owner = "app1";
    options.caFile = c.caFile;
    const Client client(options);
    for (const bool write : {false, true}) {
      const Status outcome = write ? client.createNamespace("sales") : Status(Done{});
      const Result<std::vector<std::string>> read = client.listNamespaces();
      const Error& error = write ? outcome.error() : read.error();
      ASSERT_FALSE(write ? outcome.ok() : read.ok());
      EXPECT_EQ(error.kind, ErrorKind::Transport);
      EXPECT_EQ(error.tls, c.expected) << error.message;
      EXPECT_EQ(error.attempts, 1) << "a fault that cannot heal is tried once";
      EXPECT_FALSE(error.reachedService) << "nothing was carried out";
    }
    if (cli == nullptr) continue;
    const std::string caOption = c.caFile.empty() ? "" : " --cacert " + c.caFile;
    const CommandRun run =
        runCommand(std::string(cli) + " --url " + c.url + caOption + " --owner app1 ns list");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.output.find(c.toolSays), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("attempts"), std::string::npos) << run.output;
  }

  // The right set-up works, with the CA given through the variable.
  if (cli == nullptr) return;
  const CommandRun trusted = runCommand("VELATABLE_CACERT=" + certificates.caFile + " " + cli +
                                        " --url https://localhost:" + tlsPort +
                                        " --owner app1 ns list");
  EXPECT_EQ(trusted.status, 0) << trusted.output;
}

}  // namespace
}  // namespace testing
}  // namespace vela
