// The families of the HTTP side and of the store, as a scrape writes them
// (the requests' are RequestMetrics::expose).
#pragma once

#include "http/HttpSideCounters.h"
#include "metrics/Exposition.h"
#include "storage/StoreCounters.h"

namespace vela {
namespace server {

void exposeHttpSide(Exposition& out, const HttpSideReading& http);
void exposeStore(Exposition& out, const StoreCounters& store);
// Part of exposeStore: the database's standbys and WAL archive, as read.
void exposeDatabaseSafety(Exposition& out, const StoreCounters& store);

}  // namespace server
}  // namespace vela
