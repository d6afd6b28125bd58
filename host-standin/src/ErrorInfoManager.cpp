/*
 * Keeps the latest error for each thread id in one map guarded by one mutex; an entry stays until
 * that id is overwritten or cleared.
 */
#include "vela/host/ErrorInfoManager.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vela {

uint32_t currentThreadId() {
  // The system call runs once per thread; later calls return the cached id.
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

VelaErrorInfoManager& VelaErrorInfoManager::getInstance() {
  // Never deleted, so code running during exit can still use it.
  static VelaErrorInfoManager* instance = new VelaErrorInfoManager();
  return *instance;
}

void VelaErrorInfoManager::SetLastError(uint32_t threadId, const std::u16string& message,
                                        ErrorType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (message.empty() && type == ErrorTypeNone) {
    entries_.erase(threadId);  // a cleared entry reads the same as no entry
    return;
  }
  LastError& entry = entries_[threadId];
  entry.message = message;
  entry.type = type;
}

LastError VelaErrorInfoManager::GetLastError(uint32_t threadId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(threadId);
  // Copied under the lock, so later writes cannot change the caller's result.
  return found == entries_.end() ? LastError{} : found->second;
}

size_t VelaErrorInfoManager::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace vela
