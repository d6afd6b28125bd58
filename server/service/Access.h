// The checks that come before an operation's own work: well-formed names,
// the owner, and the namespace and table the request is about.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "service/Router.h"
#include "storage/Storage.h"

namespace vela {
namespace server {
namespace access {

// The path names of the request: each non-empty, valid UTF-8 and within the
// name limit. withTable: the table name too.
void checkPathNames(const ServiceRequest& request, bool withTable);

// The owner of the query; missing or empty is a bad request, another than
// the key's owner forbidden (HTTP 403).
const std::string& queryOwner(const ServiceRequest& request);
// For an operation whose owner is in the body: the query's owner too, if
// the query names one (checked like any owner), else null. A request is
// answered for every owner it names, never for the one that suits it.
const std::string* extraQueryOwner(const ServiceRequest& request);

// With authentication on, every owner that the request carries must be its
// key's owner (HTTP 403, "forbidden"); then the request's namespace must
// exist ("namespace not found") and every such owner must be its owner
// ("forbidden"); null entries are passed over. A refusal says nothing more
// about the namespace.
void authorize(ReadTransaction& transaction, const ServiceRequest& request,
               std::initializer_list<const std::string*> owners);

// The id of the request's table, or "table not found".
int64_t requireTable(ReadTransaction& transaction, const ServiceRequest& request);

// A change by the owner that the query names: the names (withTable: the
// table's too) and that owner are checked now; inside the unit the owner is
// authorized for the namespace before change(write) runs.
Storage::WriteWork ownersChange(const ServiceRequest& request, bool withTable,
                                std::function<void(WriteTransaction&)> change);

// "true" or "false", as found(read) says in one read. Existence only: the
// names are checked, no owner is asked for and none is checked.
std::string existence(Storage& storage, const ServiceRequest& request, bool withTable,
                      const std::function<bool(ReadTransaction&)>& found);

// The message of a request naming an owner other than its key's, here and
// in the authentication layer's checks (auth/AccessPolicy.h).
inline constexpr std::string_view kOtherOwner = "the key is for another owner";

}  // namespace access
}  // namespace server
}  // namespace vela
