// The per-thread last-error store.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "vela/host/HostExport.h"

namespace vela {

enum ErrorType : int32_t {
  ErrorTypeNone = 0,               // cleared
  ErrorTypeService = 1,            // reserved for hosts; the library never writes it
  ErrorTypeStandardException = 2,  // a standard exception ended the call
};

struct LastError {
  std::u16string message;
  ErrorType type = ErrorTypeNone;
};

// The operating system's identifier of the calling thread (gettid on Linux).
VELA_HOST_API uint32_t currentThreadId();

// Thread-safe. Entries are keyed by thread identifier; an entry reset to
// (empty, 0) is dropped, so short-lived threads leave nothing behind.
class VELA_HOST_API VelaErrorInfoManager {
 public:
  static VelaErrorInfoManager& getInstance();

  void SetLastError(uint32_t threadId, const std::u16string& message, ErrorType type);
  // (empty, 0) for a thread that has no entry.
  LastError GetLastError(uint32_t threadId) const;
  // How many threads hold an entry now.
  size_t size() const;

 private:
  VelaErrorInfoManager() = default;

  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, LastError> entries_;
};

}  // namespace vela
