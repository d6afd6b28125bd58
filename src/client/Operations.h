// The requests of vela::Client: the thirteen operations' paths and methods,
// and the service's tool extensions, as data for Exchange.
#pragma once

#include "Pipeline.h"

namespace vela {
namespace client {

struct Operation {
  pipeline::Operation wire;
  bool ownerInBody;
  // Reads only: sent again after a transport failure, a time-out or a 5xx.
  bool idempotent;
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
