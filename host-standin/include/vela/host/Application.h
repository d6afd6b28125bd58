// The host's application object: who is calling.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {

class VELA_HOST_API IApplication {
 public:
  // The current application object; never null.
  static IApplication* Get();
  // Installs an application object; nullptr restores the default. A replaced
  // object stays alive until exit.
  static void Set(std::shared_ptr<IApplication> application);

  virtual std::u16string GetName() const = 0;
  virtual std::u16string GetVersion() const = 0;
  // The owner identifier sent with most requests.
  virtual const std::u16string& GetOwner() const = 0;
  virtual ~IApplication();
};

// The default application object. Its owner starts as the value of
// VELATABLE_OWNER, else empty. setOwner() may run beside GetOwner(): every
// owner text set stays alive until exit, so a returned reference stays valid.
class VELA_HOST_API VelaApplication : public IApplication {
 public:
  VelaApplication(std::u16string name, std::u16string version, std::u16string owner);

  std::u16string GetName() const override;
  std::u16string GetVersion() const override;
  const std::u16string& GetOwner() const override;
  void setOwner(const std::u16string& owner);

 private:
  std::u16string name_;
  std::u16string version_;
  std::unique_ptr<const std::u16string> initialOwner_;
  std::atomic<const std::u16string*> owner_;
};

}  // namespace vela
