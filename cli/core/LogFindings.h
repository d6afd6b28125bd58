// What the library's log says about one operation. The library returns only
// true/false (or empty results); its log lines are the only account of why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuietLogger.h"

namespace velatable {

struct LogFindings {
  std::string url;                          // of the last request line
  bool answered = false;                    // a response line was logged
  std::optional<int> status;                // a status other than 200
  std::string body;                         // the answer text of that status
  std::optional<std::string> exception;     // message of an exception record
};

// Reads the records of one operation: request and response lines
// ("[VELASDK]{...json...}"), failure-status lines and exception records.
LogFindings readLogFindings(const std::vector<LogRecord>& records);

// A sentence for the user, or nullopt when the log shows no failure (the
// service answered 200 and only its result code, which the log does not carry,
// said no). An answer body in the service's envelope is reduced to its result
// code's meaning and message.
std::optional<std::string> explainFromLog(const LogFindings& findings);

}  // namespace velatable
