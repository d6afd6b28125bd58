// `velatable-server keys create|list|revoke --db ...`: manages the keys in
// the service's database directly, also while instances run on it (they
// see a change within the cache bound of auth/KeyCache.h).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace vela {
namespace server {

// Adds the "keys" subcommand to app. After parsing, when the subcommand was
// given, the returned function runs it and gives the exit code.
std::function<int()> addKeysCommand(CLI::App& app);

}  // namespace server
}  // namespace vela
