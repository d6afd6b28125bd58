#include "Session.h"

#include "LogFindings.h"
#include "Text.h"
#include "vela/TableStore.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"

namespace velatable {

namespace store = vela::HttpClient::TableStore;

Session::Session(const GlobalOptions& options)
    : logger_(std::make_shared<QuietLogger>(options.verbose)),
      output_(parseOutputFormat(options.output).value_or(OutputFormat::Table)),
      outputGiven_(options.outputGiven) {
  vela::VelaConfigManager::getInstance().setTablestoreURL(toUtf16(options.url));
  vela::IApplication::Set(
      std::make_shared<vela::VelaApplication>(u"velatable", u"1.0.0", toUtf16(options.owner)));
  vela::ILogManager::Set(logger_);
}

std::optional<std::string> Session::reasonFromLastRun() const {
  if (lastError_.type == vela::ErrorTypeStandardException && !lastError_.message.empty()) {
    // The log knows whether the service was reached at all.
    const LogFindings findings = readLogFindings(logger_->records(mark_));
    if (!findings.answered && findings.exception) return explainFromLog(findings);
    return toUtf8(lastError_.message);
  }
  return explainFromLog(readLogFindings(logger_->records(mark_)));
}

void Session::fail(const std::string& action, const Diagnosis& diagnose) {
  std::optional<std::string> reason = reasonFromLastRun();
  if (!reason && diagnose) reason = diagnose();
  if (!reason) {
    throw CommandError("cannot " + action + ": the service refused the request (check --owner and the values sent)", true);
  }
  throw CommandError("cannot " + action + ": " + *reason);
}

std::optional<std::string> Session::missingNamespace(const std::string& ns) {
  const bool exists = run([&] { return store::existNamespace(toUtf16(ns)); });
  if (exists || lastRunFailed()) return std::nullopt;
  return "namespace " + ns + " not found";
}

std::optional<std::string> Session::missingTable(const std::string& ns, const std::string& table) {
  if (auto missing = missingNamespace(ns)) return missing;
  const bool exists = run([&] { return store::existTable(toUtf16(ns), toUtf16(table)); });
  if (exists || lastRunFailed()) return std::nullopt;
  return "table " + tablePath(ns, table) + " not found";
}

std::string tablePath(const std::string& ns, const std::string& table) { return ns + "/" + table; }

}  // namespace velatable
