// B16's baseline: raw librados on one kept connection, doing per batch the
// guarded op a careful hand-written client would send for "insert these
// rows into this partition": every key absent (omap_cmp key == ""), the
// row count as last seen (cmpxattr u64), the rows (omap_set) and the new
// count (setxattr), all in one ObjectWriteOperation; and paging a partition
// with omap_get_vals2 and start_after.
#pragma once

#include <rados/librados.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vela {
namespace bench {

class RawRados {
 public:
  // conf: the clients' configuration file; user without "client.".
  RawRados(const std::string& conf, const std::string& user, const std::string& pool,
           const std::string& radosNamespace);
  ~RawRados();

  // One guarded insert of keys [first, first + count) into object, whose
  // row count the caller last saw as rows (0 for a new object); values
  // cycle through the given stored rows. Throws unless it applied.
  void insertBatch(const std::string& object, int64_t first, int64_t count, int64_t rows,
                   const std::vector<std::string>& values);
  // Every key of object, pages of pageSize; returns the keys read.
  int64_t scanAll(const std::string& object, uint64_t pageSize);
  // The values of object's first count keys.
  std::vector<std::string> firstValues(const std::string& object, uint64_t count);
  // The omap value of key in object ("" when absent).
  std::string value(const std::string& object, const std::string& key);
  // Read and write ops of the pool so far, as the OSDs last reported them.
  std::pair<uint64_t, uint64_t> poolOps();

  librados::IoCtx& pool() { return pool_; }

 private:
  std::string poolName_;
  librados::Rados cluster_;
  librados::IoCtx pool_;
};

// The row key of row i, as both sides write it.
std::string rowKeyOf(int64_t i);

}  // namespace bench
}  // namespace vela
