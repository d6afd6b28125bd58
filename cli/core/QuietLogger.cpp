#include "QuietLogger.h"

#include <cstdio>

#include "Text.h"

namespace velatable {
namespace {

const char* levelName(LogRecord::Level level) {
  switch (level) {
    case LogRecord::Level::Warning:
      return "warn";
    case LogRecord::Level::Error:
      return "error";
    case LogRecord::Level::Info:
      break;
  }
  return "info";
}

// A log line must never fail the operation that logs it.
std::string lenientUtf8(const std::u16string& text) {
  try {
    return toUtf8(text);
  } catch (...) {
    return "(unprintable log text)";
  }
}

}  // namespace

void QuietLogger::Log(const std::u16string& line) { keep(LogRecord::Level::Info, lenientUtf8(line)); }

void QuietLogger::LogWarning(const std::u16string& line) {
  keep(LogRecord::Level::Warning, lenientUtf8(line));
}

void QuietLogger::LogError(const std::u16string& line) {
  keep(LogRecord::Level::Error, lenientUtf8(line));
}

void QuietLogger::LogWithLocation(const char* file, int32_t line, const char* function,
                                  const std::u16string& message, const std::u16string& tag) {
  std::string text = lenientUtf8(tag) + lenientUtf8(message);
  text += " (" + std::string(function != nullptr ? function : "?") + " at " +
          (file != nullptr ? file : "?") + ":" + std::to_string(line) + ")";
  keep(LogRecord::Level::Error, std::move(text));
}

size_t QuietLogger::mark() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

std::vector<LogRecord> QuietLogger::records(size_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (since >= records_.size()) return {};
  return std::vector<LogRecord>(records_.begin() + static_cast<std::ptrdiff_t>(since), records_.end());
}

void QuietLogger::keep(LogRecord::Level level, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (echo_) std::fprintf(stderr, "[%s] %s\n", levelName(level), text.c_str());
  records_.push_back(LogRecord{level, std::move(text)});
}

}  // namespace velatable
