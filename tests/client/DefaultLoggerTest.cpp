// The host stand-in's default logger at the level and to the file that the
// configuration names: the same lines, fewer of them, elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vela/host/ConfigManager.h"
#include "vela/host/LogManager.h"

namespace vela {
namespace {

// Reads the whole file back as bytes. A file that can't be opened yields an empty string rather
// than an error, so a logger that wrote nothing shows up as a failed comparison in the test.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DefaultLogger, WritesFromTheConfiguredLevelToTheConfiguredFile) {
  VelaConfigManager& config = VelaConfigManager::getInstance();
  const std::string path = ::testing::TempDir() + "vela-default-logger.log";
  std::remove(path.c_str());
  ILogManager::Set(nullptr);
  config.setLogFile(path);

  config.setLogLevel(LogLevel::Warning);
  ILogManager::Get()->Log(u"[VELASDK]info line");
  ILogManager::Get()->LogWarning(u"[VELASDK]warning line");
  ILogManager::Get()->LogWithLocation("src/X.cpp", 7, "f", u"message", u"[VELASDK]");
  config.setLogLevel(LogLevel::Off);
  ILogManager::Get()->LogError(u"[VELASDK]not written");
  config.setLogLevel(LogLevel::Info);
  ILogManager::Get()->Log(u"[VELASDK]caf\u00e9");
  // A lone surrogate is no text: each unit outside ASCII is written as "?".
  ILogManager::Get()->Log(std::u16string(u"[VELASDK]caf\u00e9 ") + char16_t(0xD800));

  config.setLogFile("");
  EXPECT_EQ(contents(path),
            "WARN [VELASDK]warning line\n"
            "ERROR src/X.cpp:7 f [VELASDK] message\n"
            "INFO [VELASDK]caf\xC3\xA9\n"
            "INFO [VELASDK]caf? ?\n");
  std::remove(path.c_str());
}

TEST(DefaultLogger, LevelNames) {
  EXPECT_EQ(*VelaConfigManager::parseLogLevel("info"), LogLevel::Info);
  EXPECT_EQ(*VelaConfigManager::parseLogLevel("warn"), LogLevel::Warning);
  EXPECT_EQ(*VelaConfigManager::parseLogLevel("warning"), LogLevel::Warning);
  EXPECT_EQ(*VelaConfigManager::parseLogLevel("error"), LogLevel::Error);
  EXPECT_EQ(*VelaConfigManager::parseLogLevel("off"), LogLevel::Off);
  // An unknown name gives a null pointer, so only the known names above may be dereferenced.
  EXPECT_EQ(VelaConfigManager::parseLogLevel("verbose"), nullptr);
  EXPECT_EQ(VelaConfigManager::parseLogLevel(""), nullptr);
}

}  // namespace
}  // namespace vela
