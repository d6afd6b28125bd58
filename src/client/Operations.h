// The requests of vela::Client: the thirteen operations' paths and methods,
// and the service's tool extensions, as data for Exchange.
#pragma once

#include "Pipeline.h"

namespace vela {
namespace client {

// When a request may be sent again (see Exchange.cpp's retryable()).
enum class Repeat {
  Read,          // a read: after a transport failure, a time-out or a 5xx
  Identified,    // a write under its request identity, which the service
                 // answers once: after a transport failure, a time-out or a 503
  Never,         // a write whose repeat could apply twice or answer otherwise:
                 // createKey, revokeKey (the key endpoints keep no identities)
};

struct Operation {
  pipeline::Operation wire;
  bool ownerInBody;
  Repeat repeat;
  // The answer holds a secret, which a trace must not show.
  bool secretInAnswer = false;
};

namespace operations {
extern const Operation createNamespace, existNamespace, deleteNamespace, listTables, createTable,
    existTable, deleteTable, addRows, updateRows, deleteRows, getRows, scanRows, listNamespaces,
    listPartitions, countRows, scanTable, createKey, listKeys, ownKey, revokeKey;
}  // namespace operations

}  // namespace client
}  // namespace vela
