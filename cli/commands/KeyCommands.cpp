// keys create|list|revoke: the service's keys, managed through a running
// service with an admin key (--key), in the words and flags of
// velatable-server keys, which does the same on the database.
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Csv.h"
#include "RowJson.h"
#include "TypedValue.h"

namespace velatable {
namespace {

// Either owner or admin must be set, which createKey checks. An empty namespaces list means no
// limit.
struct CreateOptions {
  std::string owner;
  bool admin = false;
  bool readOnly = false;
  std::vector<std::string> namespaces;
  std::string expiresIn;
};

// "90s", "30m", "12h", "30d" in seconds; UsageError for anything else.
int64_t expirySeconds(const std::string& text) {
  // The position of the first non-digit is also the number of leading digits: "90s" gives 2 and
  // the unit "s". "1h30m" leaves the unit "h30m", which matches nothing, and a bare "90" leaves
  // none, so both are refused.
  const size_t digits = text.find_first_not_of("0123456789");
  const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  const int64_t perUnit = unit == "s"   ? 1
                          : unit == "m" ? 60
                          : unit == "h" ? 3600
                          : unit == "d" ? 86400
                                        : 0;
  // At most nine digits: no count overflows, and the service bounds the rest.
  if (digits == 0 || digits > 9 || perUnit == 0)
    throw UsageError("--expires-in takes a count and a unit: 90s, 30m, 12h, 30d; not '" + text +
                     "'");
  // "12h" becomes 12 * 3600 = 43200. The check above must come first, as stoll throws its own
  // exception when there are no digits.
  return std::stoll(text.substr(0, digits)) * perUnit;
}

// Two names a and b give ["a","b"], and an empty list gives [].
std::string namespacesJson(const std::vector<std::string>& names) {
  std::string json = "[";
  for (size_t i = 0; i < names.size(); ++i) json += (i ? "," : "") + jsonString(names[i]);
  return json + "]";
}

// As velatable-server keys list words it.
std::string scopeText(const vela::KeyInfo& key) {
  // An admin key shows no owner, access or namespaces. An owner's key without limits reads: owner
  // "ann", read-write, namespaces all, no expiry.
  std::string text;
  if (key.admin) {
    text = "admin";
  } else {
    text = "owner " + jsonString(key.owner.value_or(""));
    text += key.readOnly ? ", read-only" : ", read-write";
    text += ", namespaces " + (key.namespaces.empty() ? "all" : namespacesJson(key.namespaces));
  }
  text += key.expiresAt ? ", expires " + *key.expiresAt : ", no expiry";
  return text;
}

// Keeps a missing value apart from an empty one: null for the first, "" for the second.
std::string jsonOrNull(const std::optional<std::string>& text) {
  return text ? jsonString(*text) : "null";
}

// The service's own description of a key, never its secret.
std::string keyJson(const vela::KeyInfo& key) {
  // The object is put together by hand, so text has to go through jsonString to be escaped. A key
  // for all namespaces shows an empty array here, not the word "all" of scopeText.
  return "{\"id\":" + jsonString(key.id) + ",\"owner\":" + jsonOrNull(key.owner) +
         ",\"admin\":" + (key.admin ? "true" : "false") +
         ",\"readOnly\":" + (key.readOnly ? "true" : "false") +
         ",\"namespaces\":" + namespacesJson(key.namespaces) +
         ",\"expiresAt\":" + jsonOrNull(key.expiresAt) +
         ",\"createdAt\":" + jsonString(key.createdAt) +
         ",\"revokedAt\":" + jsonOrNull(key.revokedAt) + "}";
}

// The header and the cells below are two separate lists that must keep the same order. Missing
// values become empty cells, so here an absent owner looks the same as an empty one.
void writeKeysAsCells(const std::vector<vela::KeyInfo>& keys, char delimiter) {
  std::cout << "id" << delimiter << "owner" << delimiter << "admin" << delimiter << "readOnly"
            << delimiter << "namespaces" << delimiter << "expiresAt" << delimiter << "createdAt"
            << delimiter << "revokedAt\n";
  for (const vela::KeyInfo& key : keys) {
    const std::vector<std::string> cells = {
        key.id,
        key.owner.value_or(""),
        key.admin ? "true" : "false",
        key.readOnly ? "true" : "false",
        key.namespaces.empty() ? "" : namespacesJson(key.namespaces),
        key.expiresAt.value_or(""),
        key.createdAt,
        key.revokedAt.value_or("")};
    for (size_t i = 0; i < cells.size(); ++i)
      std::cout << (i ? std::string(1, delimiter) : "") << csvCell(cells[i], false, delimiter);
    std::cout << "\n";
  }
}

int createKey(Session& session, const CreateOptions& options) {
  // The two sides are equal when both or neither were given, and both cases are errors. An --owner
  // with an empty name counts as not given.
  if (options.admin == !options.owner.empty())
    throw UsageError(
        "keys create needs either --owner NAME or --admin (velatable keys create --help)");
  vela::KeyRequest request;
  // Leaving the owner unset is what asks for an admin key; nothing else in the request says so.
  if (!options.admin) request.owner = options.owner;
  request.readOnly = options.readOnly;
  request.namespaces = options.namespaces;
  // Converted before the request is sent, so a malformed expiry throws while no key has been made.
  if (!options.expiresIn.empty()) request.expiresInSeconds = expirySeconds(options.expiresIn);
  const vela::MadeKey made =
      session.expect("create a key", session.client().createKey(request), Access::Write);
  // The key alone on standard output, for a script to take.
  std::cout << made.text << std::endl;
  // The key has already been flushed to standard output by endl. This note names only its id and
  // scope, so it does not repeat the secret.
  session.note("made key " + made.info.id + " (" + scopeText(made.info) +
               "); its secret is shown only now and kept only as a hash");
  return kExitOk;
}

int listKeys(Session& session) {
  const auto keys = session.expect("list the keys", session.client().listKeys());
  // With no keys each format still gives output its reader can take: the table says so in words,
  // JSON prints [], JSON lines prints nothing, and CSV and TSV print the header alone.
  switch (session.output()) {
    case OutputFormat::Table:
      if (keys.empty()) std::cout << "(no keys)\n";
      for (const vela::KeyInfo& key : keys) {
        std::cout << key.id << "  " << scopeText(key) << ", made " << key.createdAt;
        // Revoked keys stay in the list, marked with the time, as nothing here filters them out.
        if (key.revokedAt) std::cout << ", REVOKED " << *key.revokedAt;
        std::cout << "\n";
      }
      break;
    case OutputFormat::Json:
      std::cout << "[";
      // The separator goes before each key but the first, which puts one key on a line and leaves
      // no trailing comma.
      for (size_t i = 0; i < keys.size(); ++i) std::cout << (i ? ",\n" : "") << keyJson(keys[i]);
      std::cout << "]\n";
      break;
    case OutputFormat::JsonLines:
      for (const vela::KeyInfo& key : keys) std::cout << keyJson(key) << "\n";
      break;
    case OutputFormat::Csv:
    case OutputFormat::Tsv:
      writeKeysAsCells(keys, session.output() == OutputFormat::Tsv ? '\t' : ',');
      break;
  }
  return kExitOk;
}

int revokeKey(Session& session, const std::string& id) {
  // The id is sent as typed; shownName only shapes it for messages. A refusal throws, so the note
  // below is reached only after a successful revoke.
  session.expect("revoke key " + shownName(id), session.client().revokeKey(id), Access::Write);
  session.note("revoked key " + shownName(id) +
               "; every instance of the service refuses it within 2 s");
  return kExitOk;
}

// What an owner's key may do; the same flags as velatable-server keys create.
void addScopeOptions(CLI::App& make, CreateOptions& create) {
  // CLI11 keeps references to these fields and fills them during parsing, so the caller must keep
  // the struct alive until then.
  make.add_flag("--read-only", create.readOnly, "Reads only");
  // Bound to a vector, so each repetition adds a name instead of replacing the last one.
  make.add_option("--namespace", create.namespaces,
                  "Limit the key to this namespace (repeat for more)");
  make.add_option("--expires-in", create.expiresIn, "Expire after 90s, 30m, 12h, 30d ...");
}

}  // namespace

void addKeyCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group = app.add_subcommand(
      "keys", "Make, list and revoke the service's keys (with an admin key as --key)");
  group->allow_extras();

  auto create = std::make_shared<CreateOptions>();
  CLI::App* make =
      group->add_subcommand("create", "Make a key; prints it once, alone on standard output");
  make->add_option("--owner", create->owner, "The owner the key speaks for");
  // After keys create, --owner is the new key's; the requests need none.
  make->footer("Here --owner names the owner of the new key.");
  make->add_flag("--admin", create->admin,
                 "An admin key: manages keys, faults and the traffic view; no owner's data");
  addScopeOptions(*make, *create);
  runOnParse(*make, invocation, create, createKey);

  CLI::App* list = group->add_subcommand("list", "List the keys (never their secrets)");
  list->callback([&invocation] { invocation.command = listKeys; });

  auto id = std::make_shared<std::string>();
  CLI::App* revoke = group->add_subcommand("revoke", "Revoke a key by its id");
  revoke->add_option("ID", *id, "The key's id (the 16 digits after vk_)")->required();
  runOnParse(*revoke, invocation, id, revokeKey);
}

}  // namespace velatable
