#include "app/KeysCommand.h"

#include <iostream>
#include <memory>

#include "auth/Authenticator.h"
#include "auth/KeyJson.h"
#include "auth/KeySecret.h"
#include "protocol/RequestBodies.h"
#include "protocol/Text.h"
#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace {

// An empty owner or expiresIn counts as not given; with no expiresIn the new key does not expire.
struct KeysOptions {
  std::string database = "./velatable.db";
  std::string owner;
  bool admin = false;
  bool readOnly = false;
  std::vector<std::string> namespaces;
  std::string expiresIn;
  std::string id;
  bool json = false;
};

// "90s", "30m", "12h", "30d": seconds.
int64_t durationSeconds(const std::string& text) {
  // When stoll throws, these starting values stay: the count of -1 then fails the check below, so
  // text without a number gets the same message as a bad unit.
  std::size_t used = 0;
  long long count = -1;
  try {
    count = std::stoll(text, &used);
  } catch (const std::exception&) {
  }
  // The whole rest of the text must be the unit: "12h" leaves "h" and gives 12 * 3600 = 43200,
  // while "5min" and "5 m" match no unit, get scale 0 and are refused.
  const std::string unit = text.substr(used);
  const int64_t scale = unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
  if (count <= 0 || scale == 0)
    throw std::invalid_argument("--expires-in takes a count and a unit: 90s, 30m, 12h, 30d");
  return count * scale;
}

// The owner is dereferenced only in the branch for keys that are not admin keys. An empty
// namespace list means no limit and prints as "all".
std::string scopeText(const auth::KeyRecord& key) {
  std::string text;
  if (key.isAdmin()) {
    text = "admin";
  } else {
    text = "owner " + quoted(*key.owner, 256);
    text += key.scope.readOnly ? ", read-only" : ", read-write";
    text += ", namespaces ";
    text += key.scope.namespaces.empty() ? "all" : auth::namespacesToJson(key.scope.namespaces);
  }
  text += key.scope.expiresAt ? ", expires " + auth::utcText(*key.scope.expiresAt) : ", no expiry";
  return text;
}

int create(const KeysOptions& options) {
  // The two sides are equal when both options are given (true, true) or neither is (false, false),
  // so exactly one of them passes.
  if (options.admin == !options.owner.empty())
    throw std::invalid_argument("give either --owner NAME or --admin");
  if (!options.owner.empty()) checkName(options.owner, 256, "owner");
  for (const std::string& name : options.namespaces) checkName(name, 256, "namespace name");
  auth::KeyScope scope;
  scope.readOnly = options.readOnly;
  scope.namespaces = options.namespaces;
  // One clock reading serves both the expiry and makeKey, so a key made with 90s expires exactly
  // 90 seconds after the time makeKey is given.
  const int64_t now = auth::epochSecondsNow();
  if (!options.expiresIn.empty()) scope.expiresAt = now + durationSeconds(options.expiresIn);
  // An admin key is made with no owner at all, not with an empty name.
  std::optional<std::string> owner;
  if (!options.admin) owner = options.owner;
  const auth::NewKey made = auth::makeKey(owner, scope, now);
  // Stored before it is printed: if add() throws, no key text reaches standard output, and a
  // script cannot pick up a key that the store did not take.
  auth::openKeyStore(options.database)->add(made.record);
  // The key alone on standard output, for a script to take; it is shown
  // only this once.
  std::cout << made.text << std::endl;
  std::cerr << "made key " << made.record.id << " (" << scopeText(made.record)
            << "); its secret is shown only now and kept only as a hash" << std::endl;
  return 0;
}

int list(const KeysOptions& options) {
  for (const auth::KeyRecord& key : auth::openKeyStore(options.database)->all()) {
    if (options.json) {
      std::cout << auth::keyJson(key) << "\n";
      continue;
    }
    std::cout << key.id << "  " << scopeText(key) << ", made " << auth::utcText(key.createdAt);
    if (key.revokedAt) std::cout << ", REVOKED " << auth::utcText(*key.revokedAt);
    std::cout << "\n";
  }
  std::cout.flush();
  return 0;
}

int revoke(const KeysOptions& options) {
  // An unknown id is reported here with exit code 1 and does not go through the closure's
  // exception handler.
  if (!auth::openKeyStore(options.database)->revoke(options.id, auth::epochSecondsNow())) {
    std::cerr << "velatable-server: no key of id " << quoted(options.id) << std::endl;
    return 1;
  }
  std::cout << "revoked key " << options.id << "; every instance refuses it within "
            << auth::KeyCache::kFresh.count() << " s" << std::endl;
  return 0;
}

}  // namespace

std::function<int()> addKeysCommand(CLI::App& app) {
  // The parser keeps references to these fields and writes them after this function has returned.
  // The returned closure shares ownership, so it must be kept alive until parsing is over.
  auto options = std::make_shared<KeysOptions>();
  CLI::App* keys = app.add_subcommand("keys", "make, list and revoke the keys of a database");
  keys->require_subcommand(1);
  // Each subcommand gets its own --db, all writing the same field.
  const auto addDatabase = [&](CLI::App* command) {
    command->add_option("--db", options->database, "the service's database, as for the service")
        ->capture_default_str();
  };
  CLI::App* make = keys->add_subcommand("create", "make a key; prints it once, on standard output");
  addDatabase(make);
  make->add_option("--owner", options->owner, "the owner the key speaks for");
  make->add_flag("--admin", options->admin,
                 "an admin key: manages keys, faults and the traffic view; no owner's data");
  make->add_flag("--read-only", options->readOnly, "reads only");
  make->add_option("--namespace", options->namespaces,
                   "limit the key to this namespace (repeat for more)");
  make->add_option("--expires-in", options->expiresIn, "expire after 90s, 30m, 12h, 30d ...");
  CLI::App* show = keys->add_subcommand("list", "list the keys (never their secrets)");
  addDatabase(show);
  show->add_flag("--json", options->json, "one JSON object per key and line");
  CLI::App* drop = keys->add_subcommand("revoke", "revoke a key by its id");
  addDatabase(drop);
  drop->add_option("id", options->id, "the key's id (the 16 digits after vk_)")->required();

  // The three subcommand pointers belong to app, which must still exist when the closure is
  // called.
  return [make, show, drop, options]() -> int {
    try {
      if (make->parsed()) return create(*options);
      if (show->parsed()) return list(*options);
      if (drop->parsed()) return revoke(*options);
    } catch (const std::exception& error) {
      std::cerr << "velatable-server: " << error.what() << std::endl;
      return 1;
    }
    // Reached when none of the three was parsed, as when the closure is called without the keys
    // subcommand.
    return 1;
  };
}

std::string firstAdminKeyAdvice(const std::vector<auth::KeyRecord>& keys, int64_t now,
                                const std::string& databaseLocation) {
  for (const auth::KeyRecord& key : keys) {
    if (key.isAdmin() && !key.revokedAt && (!key.scope.expiresAt || *key.scope.expiresAt > now))
      return "";
  }
  // "user:secret@" or "password=" in a URI: the operator types it again.
  const size_t scheme = databaseLocation.find("://");
  const size_t at = databaseLocation.find('@');
  const bool secret =
      databaseLocation.find("password=") != std::string::npos ||
      (scheme != std::string::npos && at != std::string::npos &&
       databaseLocation.find(':', scheme + 3) < at);
  std::string location = "'";
  for (char c : databaseLocation) location += c == '\'' ? std::string("'\\''") : std::string(1, c);
  location += "'";
  if (secret) location = "\"$VELA_DB\"";
  return std::string("velatable-server: --auth required and no admin key yet: every request "
                     "but the health check is refused. Make the first one (printed once) with\n"
                     "  velatable-server keys create --db ") +
         location + " --admin" +
         (secret ? "\n  where VELA_DB is this server's --db, password included" : "");
}

}  // namespace server
}  // namespace vela
