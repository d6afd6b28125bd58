#include "Session.h"

#include <cmath>
#include <iostream>

#include "ResultCodes.h"
#include "Version.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"

namespace velatable {
namespace {

CallSettings callSettings(const GlobalOptions& options) {
  CallSettings settings;
  settings.url = options.url;
  settings.timeout = std::chrono::milliseconds(std::llround(options.timeoutSeconds * 1000));
  settings.retries = options.retries;
  return settings;
}

const char* hintFor(int64_t code) {
  switch (code) {
    case 10007:
      return "; --force overwrites it";
    case 10009:
      return "; read the row again for its entity tag, or --force";
    case 10010:
      return "; delete its tables first";
    case 10006:
      return "; --owner names someone else";
    default:
      return "";
  }
}

}  // namespace

Session::Session(const GlobalOptions& options)
    : logger_(std::make_shared<QuietLogger>(options.verbose)),
      output_(parseOutputFormat(options.output).value_or(OutputFormat::Table)),
      outputGiven_(options.outputGiven),
      quiet_(options.quiet),
      client_(callSettings(options)) {
  vela::VelaConfigManager::getInstance().setTablestoreURL(toUtf16(options.url));
  vela::IApplication::Set(std::make_shared<vela::VelaApplication>(u"velatable", toUtf16(kVersion),
                                                                  toUtf16(options.owner)));
  vela::ILogManager::Set(logger_);
}

std::optional<OutputFormat> Session::outputGiven() const {
  if (!outputGiven_) return std::nullopt;
  return output_;
}

void Session::note(const std::string& line) const {
  if (!quiet_) std::cerr << line << "\n";
}

std::string describeRefusal(const ServiceRefusal& refusal) {
  const int code = static_cast<int>(refusal.code());
  const std::string name = describeResultCode(code);
  std::string text = refusal.message().empty() ? name : refusal.message();
  text += " (code " + std::to_string(code);
  if (text.compare(0, name.size(), name) != 0) text += ", " + name;
  if (refusal.status() != 200) text += ", HTTP " + std::to_string(refusal.status());
  text += std::string(hintFor(refusal.code())) + ")";
  return text;
}

}  // namespace velatable
