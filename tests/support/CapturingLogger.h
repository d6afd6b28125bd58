// A logger that keeps every call with all its arguments, for tests to read
// back. Thread-safe: calls may come from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vela/host/LogManager.h"

namespace vela {
namespace testing {

struct LogRecord {
  enum class Kind { Log, LogWarning, LogError, LogWithLocation };

  Kind kind = Kind::Log;
  std::u16string text;   // the line, or the message of a LogWithLocation record
  // Only for LogWithLocation:
  std::string file;
  int32_t line = 0;
  std::string function;
  std::u16string tag;
};

class CapturingLogger final : public ILogManager {
 public:
  void Log(const std::u16string& line) override;
  void LogWarning(const std::u16string& line) override;
  void LogError(const std::u16string& line) override;
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override;

  std::vector<LogRecord> records() const;
  // The records of one kind, in order.
  std::vector<LogRecord> records(LogRecord::Kind kind) const;
  // The kinds of all records, in order.
  std::vector<LogRecord::Kind> kinds() const;
  // Each record as "<kind> <text>" in UTF-8, in order: easy to compare with
  // a list of expected lines and readable when it differs.
  std::vector<std::string> lines() const;
  void clear();

 private:
  void add(LogRecord record);

  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

const char* toString(LogRecord::Kind kind);
// "<kind> <text>", as CapturingLogger::lines() shows a record.
std::string describe(LogRecord::Kind kind, const std::u16string& text);

}  // namespace testing
}  // namespace vela
