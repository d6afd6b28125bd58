// What every command works with: the connection set up from the global
// options, the quiet logger, and the rules that turn a failed operation into
// one clear sentence.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Output.h"
#include "QuietLogger.h"
#include "vela/host/ErrorInfoManager.h"

namespace velatable {

struct GlobalOptions {
  std::string url = "http://127.0.0.1:8765";
  // The service refuses an empty owner, so there is always one.
  std::string owner = "velatable";
  std::string output = "table";
  bool outputGiven = false;
  bool verbose = false;
};

// A command that failed; main prints the message and exits with status 1.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, bool vague = false)
      : std::runtime_error(message), vague_(vague) {}
  // Nothing told why; the log may show more.
  bool vague() const { return vague_; }

 private:
  bool vague_;
};

using Diagnosis = std::function<std::optional<std::string>()>;

class Session {
 public:
  // Points the library at the service, installs the owner and the quiet
  // logger. One session per process: the host's objects are process-wide.
  explicit Session(const GlobalOptions& options);

  OutputFormat output() const { return output_; }
  // The --output format when it was given, else the fallback.
  OutputFormat outputOr(OutputFormat fallback) const { return outputGiven_ ? output_ : fallback; }

  // Runs one library operation and keeps what it leaves behind (the last
  // error and the log records), for fail().
  template <typename Operation>
  auto run(Operation&& operation) -> decltype(operation()) {
    mark_ = logger_->mark();
    auto result = operation();
    lastError_ = vela::VelaErrorInfoManager::getInstance().GetLastError(vela::currentThreadId());
    return result;
  }

  // Whether the last run left a sign of failure (an exception, an HTTP error),
  // as opposed to a clean "no" from the service.
  bool lastRunFailed() const { return reasonFromLastRun().has_value(); }

  // Throws CommandError("cannot <action>: <reason>"). The reason is the last
  // error's message when there is one, else what the log shows, else what
  // diagnose() finds out (it may ask the service), else that the service
  // refused the request.
  [[noreturn]] void fail(const std::string& action, const Diagnosis& diagnose = {});

  // "namespace demo not found" when the service says cleanly that it does not
  // exist; nullopt when it exists or the question itself failed.
  std::optional<std::string> missingNamespace(const std::string& ns);
  // The namespace first, then "table demo/people not found".
  std::optional<std::string> missingTable(const std::string& ns, const std::string& table);

 private:
  std::optional<std::string> reasonFromLastRun() const;

  std::shared_ptr<QuietLogger> logger_;
  OutputFormat output_;
  bool outputGiven_;
  size_t mark_ = 0;
  vela::LastError lastError_;
};

// "demo/people", the way messages name a table.
std::string tablePath(const std::string& ns, const std::string& table);

}  // namespace velatable
