// The library reaches an https:// service that asks for keys through
// cpprestsdk's default client as it is, with OpenSSL's verification pointed
// at a throw-away CA by SSL_CERT_FILE and the host's credential as its key;
// a wrong host name or an unknown CA fails the call cleanly (false, nothing
// done) instead of reaching the service, and so does a missing key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestCertificates.h"
#include "vela/TableStore.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(LibraryOverHttpsTest, SpeaksHttpsAndFailsCleanlyOnAWrongNameOrAnUnknownCa) {
  TemporaryDirectory directory;
  const TestCertificates certificates = makeCertificates(directory.path());
  const std::string otherCa = makeCertificates(directory.path(), "other-ca", "other").caFile;
  ServerProcess::Options options;
  options.database = directory.file("service.db");
  std::FILE* made = popen((ServerProcess::defaultExecutable() + " keys create --db " +
                           options.database + " --owner app1 2>/dev/null").c_str(), "r");
  char key[128] = {};
  ASSERT_EQ(std::fread(key, 1, 84, made), 84u);
  pclose(made);
  options.extraArguments = {"--tls-cert", certificates.certificateFile, "--tls-key",
                            certificates.keyFile, "--auth", "required"};
  ServerProcess server(options);
  ASSERT_EQ(server.url().rfind("https://", 0), 0u) << server.url();
  IApplication::Set(std::make_shared<VelaApplication>(u"tls", u"1.0", u"app1"));
  const std::string port = std::to_string(server.port());
  auto& config = VelaConfigManager::getInstance();

  setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  config.setTablestoreURL(wide("https://localhost:" + port));
  config.setCredential("");
  EXPECT_FALSE(store::createNamespace(u"secure")) << "no key: 401";
  config.setCredential(key);
  EXPECT_TRUE(store::createNamespace(u"secure"));
  EXPECT_TRUE(store::existNamespace(u"secure"));

  // The certificate names localhost only.
  config.setTablestoreURL(wide("https://127.0.0.1:" + port));
  EXPECT_FALSE(store::createNamespace(u"wrong-name"));

  setenv("SSL_CERT_FILE", otherCa.c_str(), 1);
  config.setTablestoreURL(wide("https://localhost:" + port));
  EXPECT_FALSE(store::createNamespace(u"unknown-ca"));

  setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  EXPECT_FALSE(store::existNamespace(u"wrong-name")) << "a refused handshake sent nothing";
  EXPECT_FALSE(store::existNamespace(u"unknown-ca"));
  EXPECT_TRUE(store::existNamespace(u"secure"));
  unsetenv("SSL_CERT_FILE");
  config.setCredential("");
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace testing
}  // namespace vela
