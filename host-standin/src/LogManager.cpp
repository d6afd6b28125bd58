#include "vela/host/LogManager.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Installed.h"
#include "TextConversion.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace {

// One record, one line, at the level and to the file the configuration
// names (standard error by default); each line is written under a lock.
class DefaultLogManager final : public ILogManager {
 public:
  void Log(const std::u16string& line) override { write(LogLevel::Info, "INFO", line); }
  void LogWarning(const std::u16string& line) override { write(LogLevel::Warning, "WARN", line); }
  void LogError(const std::u16string& line) override { write(LogLevel::Error, "ERROR", line); }
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override {
    const std::string text = detail::utf16ToUtf8(tag) + " " + detail::utf16ToUtf8(message);
    emit(LogLevel::Error, std::string("ERROR ") + (file != nullptr ? file : "?") + ":" +
                              std::to_string(line) + " " + (function != nullptr ? function : "?") +
                              " " + text);
  }

 private:
  void write(LogLevel level, const char* name, const std::u16string& line) {
    emit(level, std::string(name) + " " + detail::utf16ToUtf8(line));
  }

  void emit(LogLevel level, const std::string& line) {
    const VelaConfigManager& config = VelaConfigManager::getInstance();
    if (config.logLevel() == LogLevel::Off || level < config.logLevel()) return;
    const std::string path = config.logFile();
    std::lock_guard<std::mutex> lock(mutex_);
    if (path != openPath_) reopen(path);
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fprintf(out, "%s\n", line.c_str());
    if (out != stderr) std::fflush(out);
  }

  // A file that cannot be opened leaves the lines on standard error.
  void reopen(const std::string& path) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    openPath_ = path;
  }

  std::mutex mutex_;
  std::string openPath_;
  std::FILE* file_ = nullptr;
};

detail::Installed<ILogManager>& installed() {
  static auto* instance = new detail::Installed<ILogManager>(std::make_shared<DefaultLogManager>());
  return *instance;
}

}  // namespace

ILogManager::~ILogManager() = default;

void NullLogManager::Log(const std::u16string&) {}
void NullLogManager::LogWarning(const std::u16string&) {}
void NullLogManager::LogError(const std::u16string&) {}
void NullLogManager::LogWithLocation(const char*, int32_t, const char*, const std::u16string&,
                                     const std::u16string&) {}

ILogManager* ILogManager::Get() { return installed().get(); }

void ILogManager::Set(std::shared_ptr<ILogManager> logger) { installed().set(std::move(logger)); }

}  // namespace vela
