#include "storage/rados/RadosCluster.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "storage/rados/Layout.h"
#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {
namespace {


bool unreachable(int code) {
  return code == -ETIMEDOUT || code == -ECONNREFUSED || code == -EHOSTUNREACH ||
         code == -ENETUNREACH || code == -EAGAIN || code == -ENOTCONN;
}

// A client waits this long for the monitors at start, and for an OSD op
// before it gives up (the library's defaults are 300 s and for ever).
constexpr const char* kMountTimeout = "10";
constexpr const char* kOpTimeout = "5";

}  // namespace

std::string radosError(int code) {
  return std::to_string(code) + " (" + std::strerror(-code) + ")";
}

RadosCluster::RadosCluster(const RadosLocation& location) : location_(location) {
  const std::string user = "client." + location.id;
  int code = cluster_.init(location.id.c_str());
  if (code < 0) throw std::runtime_error("cannot start a RADOS client: " + radosError(code));
  code = cluster_.conf_read_file(location.conf.empty() ? nullptr : location.conf.c_str());
  if (code < 0) {
    throw std::runtime_error("cannot read the RADOS configuration " +
                             (location.conf.empty() ? std::string("(the default search)")
                                                    : location.conf) +
                             ": " + radosError(code));
  }
  if (!location.keyring.empty()) cluster_.conf_set("keyring", location.keyring.c_str());
  cluster_.conf_set("client_mount_timeout", kMountTimeout);
  std::string opTimeout;
  if (cluster_.conf_get("rados_osd_op_timeout", opTimeout) < 0 || opTimeout == "0" ||
      opTimeout.empty()) {
    cluster_.conf_set("rados_osd_op_timeout", kOpTimeout);
  }
  cluster_.conf_set("rados_mon_op_timeout", kOpTimeout);
  // The library's own log lines would go to standard error with the key's
  // name in them; the server says what matters itself.
  cluster_.conf_set("log_to_stderr", "false");
  cluster_.conf_set("err_to_stderr", "false");
  code = cluster_.connect();
  if (unreachable(code)) {
    throw RadosUnreachable("the RADOS cluster of " + (location.conf.empty() ? std::string("the default configuration") : location.conf) +
                           " cannot be reached: " + radosError(code));
  }
  if (code == -EACCES || code == -EPERM || code == -EKEYREJECTED || code == -ENOENT ||
      code == -EINVAL) {
    throw std::runtime_error("the RADOS cluster refused " + user +
                             " (no key for it in the keyring, or a key it does not know): " +
                             radosError(code));
  }
  if (code < 0) throw std::runtime_error("cannot connect to the RADOS cluster as " + user + ": " + radosError(code));
  code = cluster_.ioctx_create(location.pool.c_str(), pool_);
  if (code == -ENOENT) {
    cluster_.shutdown();
    throw std::runtime_error("the RADOS cluster has no pool \"" + location.pool +
                             "\" (make it first: ceph osd pool create " + location.pool + ")");
  }
  if (code < 0) {
    cluster_.shutdown();
    throw std::runtime_error("cannot open the RADOS pool \"" + location.pool + "\": " + radosError(code));
  }
  if (!location.radosNamespace.empty()) pool_.set_namespace(location.radosNamespace);
  try {
    prepareLayout();
    instance_ = drawInstanceId();
  } catch (...) {
    pool_.close();
    cluster_.shutdown();
    throw;
  }
}

std::unique_ptr<RadosCluster> RadosCluster::openWhenReachable(const RadosLocation& location) {
  for (;;) {
    try {
      return std::make_unique<RadosCluster>(location);
    } catch (const RadosUnreachable& error) {
      std::cerr << "velatable-server: " << error.what() << "; trying again in 2 s" << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

RadosCluster::~RadosCluster() {
  pool_.close();
  cluster_.shutdown();
}

void RadosCluster::prepareLayout() {
  const std::string format = std::to_string(kLayoutFormat);
  // Made once, by whichever instance comes first: create(true) fails with
  // -EEXIST for every other, which then reads the format the first wrote.
  librados::ObjectWriteOperation make;
  make.create(true);
  make.setxattr("format", bytes(format));
  make.setxattr("instances", bytes("0"));
  make.setxattr("tables", bytes("0"));
  int code = pool_.operate(rootObject(), &make);
  if (code == 0) return;
  if (code != -EEXIST) {
    if (unreachable(code)) throw RadosUnreachable("the RADOS pool cannot be written: " + radosError(code));
    throw std::runtime_error("cannot make the store in the RADOS pool \"" + location_.pool +
                             "\": " + radosError(code));
  }
  librados::bufferlist stored;
  code = pool_.getxattr(rootObject(), "format", stored);
  if (code < 0) {
    if (unreachable(code)) throw RadosUnreachable("the RADOS pool cannot be read: " + radosError(code));
    throw std::runtime_error("the RADOS pool \"" + location_.pool +
                             "\" holds objects of something else (vela.root has no format)");
  }
  if (stored.to_str() != format) {
    throw std::runtime_error("the RADOS pool \"" + location_.pool + "\" holds a store of layout format " +
                             stored.to_str() + "; this server reads format " + format);
  }
}

uint64_t RadosCluster::drawInstanceId() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    librados::bufferlist stored;
    int code = pool_.getxattr(rootObject(), "instances", stored);
    if (code < 0) throw RadosUnreachable("cannot draw an instance id: " + radosError(code));
    const uint64_t last = std::stoull(stored.to_str());
    // Taken only if nobody took it since: "last == stored" as a u64 guard.
    librados::ObjectWriteOperation take;
    take.cmpxattr("instances", LIBRADOS_CMPXATTR_OP_EQ, last);
    take.setxattr("instances", bytes(std::to_string(last + 1)));
    code = pool_.operate(rootObject(), &take);
    if (code == 0) return last + 1;
    if (code != -ECANCELED) throw RadosUnreachable("cannot draw an instance id: " + radosError(code));
  }
  throw std::runtime_error("cannot draw an instance id: 100 instances raced this one");
}

}  // namespace rados
}  // namespace server
}  // namespace vela
