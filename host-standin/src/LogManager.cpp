#include "vela/host/LogManager.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "TextConversion.h"

namespace vela {
namespace {

// One record, one line on standard error; stdio locks each call.
class StderrLogManager final : public ILogManager {
 public:
  void Log(const std::u16string& line) override { write("INFO", line); }
  void LogWarning(const std::u16string& line) override { write("WARN", line); }
  void LogError(const std::u16string& line) override { write("ERROR", line); }
  void LogWithLocation(const char* file, int32_t line, const char* function,
                       const std::u16string& message, const std::u16string& tag) override {
    const std::string text = detail::utf16ToUtf8(tag) + " " + detail::utf16ToUtf8(message);
    std::fprintf(stderr, "ERROR %s:%d %s %s\n", file != nullptr ? file : "?", line,
                 function != nullptr ? function : "?", text.c_str());
  }

 private:
  static void write(const char* level, const std::u16string& line) {
    std::fprintf(stderr, "%s %s\n", level, detail::utf16ToUtf8(line).c_str());
  }
};

// Every logger ever installed stays alive until exit, and the registry itself
// is never destroyed, so a pointer handed out by Get() never dangles.
struct Registry {
  std::atomic<ILogManager*> current{nullptr};
  std::mutex mutex;
  std::vector<std::shared_ptr<ILogManager>> kept;
  std::shared_ptr<ILogManager> fallback = std::make_shared<StderrLogManager>();
};

Registry& registry() {
  static Registry* instance = [] {
    auto* r = new Registry();
    r->current.store(r->fallback.get());
    return r;
  }();
  return *instance;
}

}  // namespace

ILogManager::~ILogManager() = default;

void NullLogManager::Log(const std::u16string&) {}
void NullLogManager::LogWarning(const std::u16string&) {}
void NullLogManager::LogError(const std::u16string&) {}
void NullLogManager::LogWithLocation(const char*, int32_t, const char*, const std::u16string&,
                                     const std::u16string&) {}

ILogManager* ILogManager::Get() { return registry().current.load(std::memory_order_acquire); }

void ILogManager::Set(std::shared_ptr<ILogManager> logger) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!logger) {
    r.current.store(r.fallback.get(), std::memory_order_release);
    return;
  }
  r.current.store(logger.get(), std::memory_order_release);
  r.kept.push_back(std::move(logger));
}

}  // namespace vela
