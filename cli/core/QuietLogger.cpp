/*
 * Prints log lines with a level prefix to standard error when echo is on, and otherwise returns
 * before converting any text.
 */
#include "QuietLogger.h"

#include <cstdio>

#include "Text.h"

namespace velatable {
namespace {

// A log line must never fail the operation that logs it.
std::string lenientUtf8(const std::u16string& text) {
  // Whatever the conversion throws is swallowed, and a fixed placeholder is logged instead.
  try {
    return toUtf8(text);
  } catch (...) {
    return "(unprintable log text)";
  }
}

}  // namespace

void QuietLogger::Log(const std::u16string& line) {
  if (echo_) echo("info", lenientUtf8(line));
}

void QuietLogger::LogWarning(const std::u16string& line) {
  if (echo_) echo("warn", lenientUtf8(line));
}

void QuietLogger::LogError(const std::u16string& line) {
  if (echo_) echo("error", lenientUtf8(line));
}

// Null file or function names become "?", since building a std::string from a null pointer is
// undefined.
void QuietLogger::LogWithLocation(const char* file, int32_t line, const char* function,
                                  const std::u16string& message, const std::u16string& tag) {
  if (!echo_) return;
  echo("error", lenientUtf8(tag) + lenientUtf8(message) + " (" +
                    (function != nullptr ? function : "?") + " at " +
                    (file != nullptr ? file : "?") + ":" + std::to_string(line) + ")");
}

void QuietLogger::echo(const char* level, const std::string& text) {
  // Callers on several threads take turns here, so their lines do not mix.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "[%s] %s\n", level, text.c_str());
}

}  // namespace velatable
