#include "client/Operations.h"

#include "Paths.h"

namespace vela {
namespace client {
namespace operations {
namespace {

using pipeline::OwnerQuery;
using web::http::methods;

constexpr bool kBody = true;
constexpr bool kNoBody = false;
constexpr bool kOwnerInBody = true;
constexpr Repeat kRead = Repeat::Read;
constexpr Repeat kWrite = Repeat::Identified;
constexpr Repeat kKeyWrite = Repeat::Never;

}  // namespace

// The exception record of an operation points at the line that describes it.
#define VELA_CLIENT_OPERATION(name, method, path, ownerQuery, body, ownerInBody, repeat)        \
  const Operation name {                                                                        \
    {method,   path,    ownerQuery, body, u"Client::" #name " - code:", "vela::Client::" #name, \
     __FILE__, __LINE__},                                                                       \
        ownerInBody, repeat                                                                     \
  }

VELA_CLIENT_OPERATION(createNamespace, methods::POST, paths::kNamespace, OwnerQuery::Append,
                      kNoBody, false, kWrite);
VELA_CLIENT_OPERATION(existNamespace, methods::GET, paths::kNamespaceExist, OwnerQuery::None,
                      kNoBody, false, kRead);
VELA_CLIENT_OPERATION(deleteNamespace, methods::DEL, paths::kNamespace, OwnerQuery::Append, kNoBody,
                      false, kWrite);
VELA_CLIENT_OPERATION(listTables, methods::GET, paths::kNamespaceTables, OwnerQuery::Append,
                      kNoBody, false, kRead);
VELA_CLIENT_OPERATION(createTable, methods::POST, paths::kTable, OwnerQuery::Append, kNoBody, false,
                      kWrite);
VELA_CLIENT_OPERATION(existTable, methods::GET, paths::kTableExist, OwnerQuery::None, kNoBody,
                      false, kRead);
VELA_CLIENT_OPERATION(deleteTable, methods::DEL, paths::kTable, OwnerQuery::Append, kNoBody, false,
                      kWrite);
VELA_CLIENT_OPERATION(addRows, methods::POST, paths::kRowBatch, OwnerQuery::None, kBody,
                      kOwnerInBody, kWrite);
VELA_CLIENT_OPERATION(updateRows, methods::PUT, paths::kDataBatch, OwnerQuery::Append, kBody,
                      kOwnerInBody, kWrite);
VELA_CLIENT_OPERATION(deleteRows, methods::DEL, paths::kRow, OwnerQuery::None, kBody, kOwnerInBody,
                      kWrite);
VELA_CLIENT_OPERATION(getRows, methods::POST, paths::kRowKeys, OwnerQuery::None, kBody,
                      kOwnerInBody, kRead);
VELA_CLIENT_OPERATION(scanRows, methods::POST, paths::kData, OwnerQuery::None, kBody, kOwnerInBody,
                      kRead);
VELA_CLIENT_OPERATION(listNamespaces, methods::GET, paths::kToolNamespaces, OwnerQuery::Append,
                      kNoBody, false, kRead);
VELA_CLIENT_OPERATION(listPartitions, methods::GET, paths::kToolPartitions, OwnerQuery::Append,
                      kNoBody, false, kRead);
VELA_CLIENT_OPERATION(countRows, methods::POST, paths::kToolCount, OwnerQuery::None, kBody,
                      kOwnerInBody, kRead);
VELA_CLIENT_OPERATION(scanTable, methods::POST, paths::kToolScan, OwnerQuery::None, kBody,
                      kOwnerInBody, kRead);
VELA_CLIENT_OPERATION(listKeys, methods::GET, paths::kAdminKeys, OwnerQuery::None, kNoBody, false,
                      kRead);
VELA_CLIENT_OPERATION(ownKey, methods::GET, paths::kOwnKey, OwnerQuery::None, kNoBody, false,
                      kRead);
// Sent once: the key endpoints keep no identities, and a repeat of a
// revoke that was applied would answer "no such key".
VELA_CLIENT_OPERATION(revokeKey, methods::DEL, paths::kAdminKey, OwnerQuery::None, kNoBody, false,
                      kKeyWrite);
// Sent once: the answer holds the new key's secret, which the service keeps
// nowhere, so a repeat could only make a second key.
const Operation createKey{{methods::POST, paths::kAdminKeys, OwnerQuery::None, kBody,
                           u"Client::createKey - code:", "vela::Client::createKey", __FILE__,
                           __LINE__},
                          false, kKeyWrite, true};

}  // namespace operations
}  // namespace client
}  // namespace vela
