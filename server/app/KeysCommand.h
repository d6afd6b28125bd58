// `velatable-server keys create|list|revoke --db ...`: manages the keys in
// the service's database directly, also while instances run on it (they
// see a change within the cache bound of auth/KeyCache.h).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {

// Adds the "keys" subcommand to app. After parsing, when the subcommand was
// given, the returned function runs it and gives the exit code.
std::function<int()> addKeysCommand(CLI::App& app);

// What a service with --auth required says at start when none of the keys
// is an admin key that still works (none revoked, none expired at now): the
// exact command that makes the first one. "" when one works. A location
// with a password in it is not repeated.
std::string firstAdminKeyAdvice(const std::vector<auth::KeyRecord>& keys, int64_t now,
                                const std::string& databaseLocation);

}  // namespace server
}  // namespace vela
