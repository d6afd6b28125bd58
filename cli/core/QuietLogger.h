// The tool's logger: the library's log lines are dropped, or with --verbose
// echoed to standard error as they come (requests, and answers with their
// bodies). Failures are not read from here: the tool's decoders have the
// service's own reason.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "vela/host/LogManager.h"

namespace velatable {

// Thread-safe, as the host's logger must be.
class QuietLogger final : public vela::ILogManager {
 public:
  explicit QuietLogger(bool echo) : echo_(echo) {}

  void Log(const std::u16string& line) override;
  void LogWarning(const std::u16string& line) override;
  void LogError(const std::u16string& line) override;
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override;

 private:
  void echo(const char* level, const std::string& text);

  const bool echo_;
  std::mutex mutex_;
};

}  // namespace velatable
