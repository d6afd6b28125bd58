// Host configuration: where the table service lives.
#pragma once

#include <mutex>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {

// Both members may be called from several threads at once. The base address
// starts as the value of VELATABLE_URL, else "http://127.0.0.1:8765".
class VELA_HOST_API VelaConfigManager {
 public:
  static VelaConfigManager& getInstance();

  std::u16string tablestoreURL() const;
  void setTablestoreURL(const std::u16string& url);

 private:
  VelaConfigManager();

  mutable std::mutex mutex_;
  std::u16string tablestoreURL_;
};

}  // namespace vela
