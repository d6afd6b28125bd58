#include "storage/rados/TableRemoval.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/Storage.h"
#include "storage/rados/Layout.h"
#include "storage/rados/RadosCluster.h"

namespace vela {
namespace server {
namespace rados {
namespace {

// Removals sent at once: enough to keep the OSDs busy, few enough that a
// large table's removal does not crowd out the service's own ops.
constexpr std::size_t kRemovalsAtOnce = 32;

// The table id an object of the store belongs to, or 0.
int64_t tableOf(const std::string& object) {
  static const std::string prefix = "vela.table.";
  if (object.compare(0, prefix.size(), prefix) != 0) return 0;
  std::size_t at = prefix.size(), end = at;
  while (end < object.size() && object[end] >= '0' && object[end] <= '9') ++end;
  if (end == at || (end < object.size() && object[end] != '.')) return 0;
  return std::stoll(object.substr(at, end - at));
}

// Test hook: with VELA_RADOS_EXIT_AFTER_REMOVALS=N the process exits (as
// kill -9 would leave it) once a sweep has removed N objects.
void maybeExitAfter(int64_t removed) {
  const char* text = std::getenv("VELA_RADOS_EXIT_AFTER_REMOVALS");
  if (text && std::atoll(text) > 0 && removed >= std::atoll(text)) _exit(137);
}

// Every object removed, at most kRemovalsAtOnce in flight; adds the count
// removed to removed.
void removeAll(librados::IoCtx& pool, const std::vector<std::string>& names, int64_t& removed) {
  for (std::size_t from = 0; from < names.size(); from += kRemovalsAtOnce) {
    std::vector<librados::AioCompletion*> sent;
    const std::size_t to = std::min(names.size(), from + kRemovalsAtOnce);
    for (std::size_t i = from; i < to; ++i) {
      librados::AioCompletion* completion = librados::Rados::aio_create_completion();
      pool.aio_remove(names[i], completion);
      sent.push_back(completion);
    }
    int failure = 0;
    for (librados::AioCompletion* completion : sent) {
      completion->wait_for_complete();
      const int code = completion->get_return_value();
      completion->release();
      if (code == 0) maybeExitAfter(++removed);
      if (code < 0 && code != -ENOENT && failure == 0) failure = code;
    }
    if (failure == -ETIMEDOUT) throw StoreUnavailable("the RADOS cluster did not answer in time");
    if (failure < 0) throw std::runtime_error("cannot remove a dropped table's object: " + radosError(failure));
  }
}

}  // namespace

int64_t removeDroppedTables(Objects& objects, librados::IoCtx& pool) {
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.max = 1000;
  ObjectState dropped;
  const int code = objects.read(droppedObject(), request, dropped);
  if (code == -ENOENT || (code == 0 && dropped.omap.empty())) return 0;
  if (code < 0) throw std::runtime_error("cannot read the dropped tables: " + radosError(code));
  std::set<int64_t> tables;
  for (const auto& [id, nothing] : dropped.omap) tables.insert(std::stoll(id));

  // One listing of the store's objects for every table in the list: the
  // index names only partitions that hold rows, an emptied one stays an
  // object.
  std::map<int64_t, std::vector<std::string>> parts;
  std::vector<std::string> tableObjects;
  for (auto it = pool.nobjects_begin(); it != pool.nobjects_end(); ++it) {
    const std::string& name = it->get_oid();
    const int64_t table = tableOf(name);
    if (!tables.count(table)) continue;
    (name == tableObject(table) ? tableObjects : parts[table]).push_back(name);
  }
  int64_t removed = 0;
  for (const auto& [table, names] : parts) removeAll(pool, names, removed);
  // The table objects last: while one is there, its id is still listed.
  removeAll(pool, tableObjects, removed);

  // Out of the list, unless a drop is committing on it now (its lock; the
  // next sweep takes them out).
  if (!dropped.lock().empty()) return removed;
  librados::ObjectWriteOperation done;
  done.assert_version(dropped.version);
  std::set<std::string> ids;
  for (const auto& [id, nothing] : dropped.omap) ids.insert(id);
  done.omap_rm_keys(ids);
  objects.write(droppedObject(), done);
  return removed;
}

}  // namespace rados
}  // namespace server
}  // namespace vela
