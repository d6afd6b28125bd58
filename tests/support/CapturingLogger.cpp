/*
 * Turns each logging call into one LogRecord and appends it to a shared list, so the list keeps
 * the order in which calls got the lock. The four logging methods all go through add, and readers
 * work on a copy taken under the same mutex. A test can therefore go through its records while
 * other threads keep logging.
 */
#include "CapturingLogger.h"

#include <cpprest/asyncrt_utils.h>

namespace vela {
namespace testing {

void CapturingLogger::Log(const std::u16string& line) {
  LogRecord record;
  record.kind = LogRecord::Kind::Log;
  record.text = line;
  add(std::move(record));
}

void CapturingLogger::LogWarning(const std::u16string& line) {
  LogRecord record;
  record.kind = LogRecord::Kind::LogWarning;
  record.text = line;
  add(std::move(record));
}

void CapturingLogger::LogError(const std::u16string& line) {
  LogRecord record;
  record.kind = LogRecord::Kind::LogError;
  record.text = line;
  add(std::move(record));
}

void CapturingLogger::LogWithLocation(const char* file, int32_t line, const char* function,
                                      const std::u16string& message, const std::u16string& tag) {
  LogRecord record;
  record.kind = LogRecord::Kind::LogWithLocation;
  record.text = message;
  // A null file or function is stored as an empty string, since building a std::string from a null
  // pointer is undefined.
  record.file = file != nullptr ? file : "";
  record.line = line;
  record.function = function != nullptr ? function : "";
  record.tag = tag;
  add(std::move(record));
}

std::vector<LogRecord> CapturingLogger::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<LogRecord> CapturingLogger::records(LogRecord::Kind kind) const {
  std::vector<LogRecord> chosen;
  // Goes through the copy that records() returns, so this method must not hold mutex_ itself: the
  // mutex is not recursive. Moving out of the copy leaves records_ intact.
  for (LogRecord& record : records()) {
    if (record.kind == kind) chosen.push_back(std::move(record));
  }
  return chosen;
}

std::vector<LogRecord::Kind> CapturingLogger::kinds() const {
  std::vector<LogRecord::Kind> result;
  for (const LogRecord& record : records()) result.push_back(record.kind);
  return result;
}

std::vector<std::string> CapturingLogger::lines() const {
  std::vector<std::string> result;
  for (const LogRecord& record : records()) {
    // A LogError with text "disk full" becomes "LogError disk full"; file, line, function and tag
    // are left out.
    result.push_back(describe(record.kind, record.text));
  }
  return result;
}

void CapturingLogger::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void CapturingLogger::add(LogRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
}

const char* toString(LogRecord::Kind kind) {
  switch (kind) {
    case LogRecord::Kind::Log:
      return "Log";
    case LogRecord::Kind::LogWarning:
      return "LogWarning";
    case LogRecord::Kind::LogError:
      return "LogError";
    case LogRecord::Kind::LogWithLocation:
      return "LogWithLocation";
  }
  return "?";
}

std::string describe(LogRecord::Kind kind, const std::u16string& text) {
  return std::string(toString(kind)) + " " + utility::conversions::utf16_to_utf8(text);
}

}  // namespace testing
}  // namespace vela
