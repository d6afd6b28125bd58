// The access keys of a RADOS store: the omap of vela.keys, key id -> the
// key's columns (storage/keys/KeyColumns.h) and its place in the order made
// (the object's counter "made"), each change one guarded op on that object
// (assert_version of what was read), run again on a race.
#pragma once

#include <memory>
#include <mutex>

#include "storage/keys/KeyStore.h"
#include "storage/rados/Objects.h"
#include "storage/rados/RadosCluster.h"

namespace vela {
namespace server {
namespace rados {

class RadosKeyStore : public auth::KeyStore {
 public:
  explicit RadosKeyStore(std::unique_ptr<RadosCluster> cluster);

  void add(const auth::KeyRecord& key) override;
  std::optional<auth::KeyRecord> find(const std::string& id) override;
  std::vector<auth::KeyRecord> all() override;
  bool revoke(const std::string& id, int64_t at) override;
  std::vector<std::string> ids() override;
  // The keys object's version: every add and revoke moves it.
  std::string idsMarker() override;

 private:
  std::unique_ptr<RadosCluster> cluster_;
  Objects objects_;
};

}  // namespace rados
}  // namespace server
}  // namespace vela
