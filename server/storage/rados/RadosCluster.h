// A connection to the cluster of a rados:// location and its pool, with the
// store's layout checked or made (Layout.h) and an instance id drawn for
// this process: a number no other instance on the pool has had or will
// have, drawn from a guarded counter in vela.root.
//
// Start-up refusals say what is wrong in words (no such pool, the key
// refused, the layout of another format) and never show a key. A cluster
// that cannot be reached yet (the monitors down or starting) is
// RadosUnreachable, which openWhenReachable waits out.
#pragma once

#include <rados/librados.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "storage/rados/RadosUri.h"

namespace vela {
namespace server {
namespace rados {

class RadosUnreachable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RadosCluster {
 public:
  // Throws RadosUnreachable, or std::runtime_error for anything that trying
  // again will not mend.
  explicit RadosCluster(const RadosLocation& location);
  // As the constructor, but while the cluster cannot be reached says so on
  // standard error and tries again every two seconds.
  static std::unique_ptr<RadosCluster> openWhenReachable(const RadosLocation& location);
  ~RadosCluster();

  librados::IoCtx& pool() { return pool_; }
  uint64_t instanceId() const { return instance_; }

 private:
  void prepareLayout();
  uint64_t drawInstanceId();

  RadosLocation location_;
  librados::Rados cluster_;
  librados::IoCtx pool_;
  uint64_t instance_ = 0;
};

// What a librados error code says, for a message: "-110 (timed out)".
std::string radosError(int code);

}  // namespace rados
}  // namespace server
}  // namespace vela
