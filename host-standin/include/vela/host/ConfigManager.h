// Host configuration: where the table service lives.
#pragma once

#include <mutex>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {

// The least level the default logger writes.
enum class LogLevel { Info = 0, Warning = 1, Error = 2, Off = 3 };

// Every member may be called from several threads at once. Each setting
// starts from an environment variable:
//   VELATABLE_URL        the base address, else "http://127.0.0.1:8765"
//   VELATABLE_KEY        the credential, sent as "Authorization: Bearer ...";
//                        none when unset or empty
//   VELATABLE_LOG_LEVEL  info, warning, error or off; else info
//   VELATABLE_LOG_FILE   a file the default logger appends to; else
//                        standard error
class VELA_HOST_API VelaConfigManager {
 public:
  static VelaConfigManager& getInstance();

  std::u16string tablestoreURL() const;
  void setTablestoreURL(const std::u16string& url);

  // Never logged; empty means none.
  std::string credential() const;
  void setCredential(const std::string& credential);

  LogLevel logLevel() const;
  void setLogLevel(LogLevel level);
  // Empty: standard error.
  std::string logFile() const;
  void setLogFile(const std::string& path);

  // "info", "warning" (or "warn"), "error", "off"; nullptr for another name.
  static const LogLevel* parseLogLevel(const std::string& name);

 private:
  VelaConfigManager();

  mutable std::mutex mutex_;
  std::u16string tablestoreURL_;
  std::string credential_;
  LogLevel logLevel_ = LogLevel::Info;
  std::string logFile_;
};

}  // namespace vela
