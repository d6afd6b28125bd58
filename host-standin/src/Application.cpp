#include "vela/host/Application.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Installed.h"
#include "TextConversion.h"

namespace vela {
namespace {

// Keeps every owner text alive until exit so that references handed out
// never dangle.
struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<std::u16string>> owners;
  detail::Installed<IApplication> application;

  explicit Registry(std::shared_ptr<IApplication> fallback) : application(std::move(fallback)) {}
};

Registry& registry() {
  static Registry* instance = [] {
    const char* owner = std::getenv("VELATABLE_OWNER");
    return new Registry(std::make_shared<VelaApplication>(
        u"VelaTableStore host", u"1.0.0", detail::utf8ToUtf16(owner != nullptr ? owner : "")));
  }();
  return *instance;
}

const std::u16string* keepOwner(const std::u16string& owner) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.owners.push_back(std::make_unique<std::u16string>(owner));
  // The vector holds pointers, so its growth moves those and not the texts; the returned address
  // stays valid.
  return r.owners.back().get();
}

}  // namespace

IApplication::~IApplication() = default;

IApplication* IApplication::Get() { return registry().application.get(); }

void IApplication::Set(std::shared_ptr<IApplication> application) {
  registry().application.set(std::move(application));
}

// The first owner text belongs to the object itself. Calling keepOwner here would re-enter
// registry() while it is still building the default application.
VelaApplication::VelaApplication(std::u16string name, std::u16string version, std::u16string owner)
    : name_(std::move(name)),
      version_(std::move(version)),
      initialOwner_(std::make_unique<const std::u16string>(std::move(owner))),
      owner_(initialOwner_.get()) {}

std::u16string VelaApplication::GetName() const { return name_; }
std::u16string VelaApplication::GetVersion() const { return version_; }
const std::u16string& VelaApplication::GetOwner() const {
  return *owner_.load(std::memory_order_acquire);
}

void VelaApplication::setOwner(const std::u16string& owner) {
  // The release store pairs with the acquire load in GetOwner, so a reader that sees the new
  // pointer also sees the finished text.
  owner_.store(keepOwner(owner), std::memory_order_release);
}

}  // namespace vela
