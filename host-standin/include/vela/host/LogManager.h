// The host's logger.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {

// Implementations must accept calls from several threads at once.
class VELA_HOST_API ILogManager {
 public:
  // The current logger; never null. The default writes one line per record
  // to standard error, or to the file and from the level that
  // VelaConfigManager names (VELATABLE_LOG_FILE, VELATABLE_LOG_LEVEL).
  static ILogManager* Get();
  // Installs a logger; nullptr restores the default. A replaced logger stays
  // alive until exit, so a pointer obtained by a running call never dangles.
  static void Set(std::shared_ptr<ILogManager> logger);

  virtual void Log(const std::u16string& line) = 0;
  virtual void LogWarning(const std::u16string& line) = 0;
  virtual void LogError(const std::u16string& line) = 0;
  virtual void LogWithLocation(const char* file, int32_t line, const char* function,
                               const std::u16string& message, const std::u16string& tag) = 0;
  virtual ~ILogManager();
};

// Discards every record: for hosts, tools and tests that want no log.
class VELA_HOST_API NullLogManager final : public ILogManager {
 public:
  void Log(const std::u16string& line) override;
  void LogWarning(const std::u16string& line) override;
  void LogError(const std::u16string& line) override;
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override;
};

}  // namespace vela
