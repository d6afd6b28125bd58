// The tool's logger: keeps the library's log lines instead of printing them,
// so that a failure can be explained from what the log says; --verbose echoes
// each line to standard error as it comes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vela/host/LogManager.h"

namespace velatable {

struct LogRecord {
  enum class Level { Info, Warning, Error };
  Level level;
  std::string text;  // UTF-8, the library's tag included
};

// Thread-safe, as the host's logger must be.
class QuietLogger final : public vela::ILogManager {
 public:
  explicit QuietLogger(bool echo) : echo_(echo) {}

  void Log(const std::u16string& line) override;
  void LogWarning(const std::u16string& line) override;
  void LogError(const std::u16string& line) override;
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override;

  // How many records there are now; records(mark) returns those added since.
  size_t mark() const;
  std::vector<LogRecord> records(size_t since = 0) const;

 private:
  void keep(LogRecord::Level level, std::string text);

  const bool echo_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace velatable
