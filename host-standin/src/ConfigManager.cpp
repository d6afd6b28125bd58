#include "vela/host/ConfigManager.h"

#include <cstdlib>

#include "TextConversion.h"

namespace vela {

VelaConfigManager& VelaConfigManager::getInstance() {
  // Never destroyed: calls still running while the process exits must not
  // reach a destroyed object.
  static VelaConfigManager* instance = new VelaConfigManager();
  return *instance;
}

namespace {

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Every setting is read and written whole under the manager's one lock.
template <class T>
T readLocked(std::mutex& mutex, const T& field) {
  std::lock_guard<std::mutex> lock(mutex);
  return field;
}

template <class T>
void writeLocked(std::mutex& mutex, T& field, const T& value) {
  std::lock_guard<std::mutex> lock(mutex);
  field = value;
}

}  // namespace

// No lock is needed here: the static in getInstance is initialised by one thread while others
// wait.
VelaConfigManager::VelaConfigManager() {
  const std::string url = environment("VELATABLE_URL");
  tablestoreURL_ = detail::utf8ToUtf16(!url.empty() ? url : "http://127.0.0.1:8765");
  credential_ = environment("VELATABLE_KEY");
  // An empty or unknown level name gives nullptr and leaves the Info default in place.
  if (const LogLevel* level = parseLogLevel(environment("VELATABLE_LOG_LEVEL"))) logLevel_ = *level;
  logFile_ = environment("VELATABLE_LOG_FILE");
}

const LogLevel* VelaConfigManager::parseLogLevel(const std::string& name) {
  // The table is static because callers receive pointers into it. Names match exactly, so "INFO"
  // gives nullptr.
  static constexpr LogLevel kLevels[] = {LogLevel::Info, LogLevel::Warning, LogLevel::Error,
                                         LogLevel::Off};
  if (name == "info") return &kLevels[0];
  if (name == "warning" || name == "warn") return &kLevels[1];
  if (name == "error") return &kLevels[2];
  if (name == "off") return &kLevels[3];
  return nullptr;
}

std::string VelaConfigManager::credential() const { return readLocked(mutex_, credential_); }

void VelaConfigManager::setCredential(const std::string& credential) {
  writeLocked(mutex_, credential_, credential);
}

LogLevel VelaConfigManager::logLevel() const { return readLocked(mutex_, logLevel_); }

void VelaConfigManager::setLogLevel(LogLevel level) { writeLocked(mutex_, logLevel_, level); }

std::string VelaConfigManager::logFile() const { return readLocked(mutex_, logFile_); }

void VelaConfigManager::setLogFile(const std::string& path) { writeLocked(mutex_, logFile_, path); }

std::u16string VelaConfigManager::tablestoreURL() const {
  return readLocked(mutex_, tablestoreURL_);
}

void VelaConfigManager::setTablestoreURL(const std::u16string& url) {
  writeLocked(mutex_, tablestoreURL_, url);
}

}  // namespace vela
