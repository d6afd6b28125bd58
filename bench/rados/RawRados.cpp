#include "RawRados.h"

#include <list>
#include <stdexcept>

namespace vela {
namespace bench {
namespace {

void check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + std::to_string(code));
}

}  // namespace

std::string rowKeyOf(int64_t i) { return "k" + std::to_string(10000000 + i); }

RawRados::RawRados(const std::string& conf, const std::string& user, const std::string& pool,
                   const std::string& radosNamespace)
    : poolName_(pool) {
  check(cluster_.init(user.c_str()), "rados init");
  check(cluster_.conf_read_file(conf.c_str()), "reading " + conf);
  check(cluster_.connect(), "connecting to the cluster");
  check(cluster_.ioctx_create(pool.c_str(), pool_), "opening pool " + pool);
  pool_.set_namespace(radosNamespace);
}

RawRados::~RawRados() {
  pool_.close();
  cluster_.shutdown();
}

void RawRados::insertBatch(const std::string& object, int64_t first, int64_t count, int64_t rows,
                           const std::vector<std::string>& values) {
  librados::ObjectWriteOperation op;
  std::map<std::string, std::pair<librados::bufferlist, int>> absent;
  std::map<std::string, librados::bufferlist> sets;
  librados::bufferlist empty;
  for (int64_t i = first; i < first + count; ++i) {
    const std::string key = rowKeyOf(i);
    absent[key] = {empty, LIBRADOS_CMPXATTR_OP_EQ};
    librados::bufferlist value;
    value.append(values[static_cast<std::size_t>(i) % values.size()]);
    sets[key] = std::move(value);
  }
  int guard = 0;
  if (rows == 0) {
    op.create(false);
  } else {
    librados::bufferlist seen;
    seen.append(std::to_string(rows));
    op.cmpxattr("rows", LIBRADOS_CMPXATTR_OP_EQ, seen);
  }
  op.omap_cmp(absent, &guard);
  op.omap_set(sets);
  librados::bufferlist next;
  next.append(std::to_string(rows + count));
  op.setxattr("rows", next);
  check(pool_.operate(object, &op), "raw guarded insert into " + object);
}

int64_t RawRados::scanAll(const std::string& object, uint64_t pageSize) {
  std::string after;
  int64_t read = 0;
  for (;;) {
    librados::ObjectReadOperation op;
    std::map<std::string, librados::bufferlist> page;
    bool more = false;
    int code = 0;
    op.omap_get_vals2(after, pageSize, &page, &more, &code);
    check(pool_.operate(object, &op, nullptr), "raw page of " + object);
    check(code, "raw page of " + object);
    read += static_cast<int64_t>(page.size());
    if (!more || page.empty()) return read;
    after = page.rbegin()->first;
  }
}

std::vector<std::string> RawRados::firstValues(const std::string& object, uint64_t count) {
  librados::ObjectReadOperation op;
  std::map<std::string, librados::bufferlist> page;
  bool more = false;
  int code = 0;
  op.omap_get_vals2("", count, &page, &more, &code);
  check(pool_.operate(object, &op, nullptr), "reading " + object);
  std::vector<std::string> values;
  for (auto& [key, value] : page) values.push_back(value.to_str());
  return values;
}

std::string RawRados::value(const std::string& object, const std::string& key) {
  librados::ObjectReadOperation op;
  std::map<std::string, librados::bufferlist> found;
  int code = 0;
  op.omap_get_vals_by_keys({key}, &found, &code);
  check(pool_.operate(object, &op, nullptr), "reading " + object);
  return found.count(key) ? found[key].to_str() : std::string();
}

std::pair<uint64_t, uint64_t> RawRados::poolOps() {
  std::list<std::string> names{poolName_};
  std::map<std::string, librados::pool_stat_t> stats;
  check(cluster_.get_pool_stats(names, stats), "pool stats");
  const librados::pool_stat_t& stat = stats[poolName_];
  return {stat.num_rd, stat.num_wr};
}

}  // namespace bench
}  // namespace vela
