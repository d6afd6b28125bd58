// What every command works with: the library's client set up from the global
// options, the quiet logger, where messages go, and the one way a failed
// request becomes a message: the service's own reason and code.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Output.h"
#include "QuietLogger.h"
#include "Text.h"
#include "vela/Client.h"

namespace velatable {

struct GlobalOptions {
  std::string url = "http://127.0.0.1:8765";
  // The service refuses an empty owner, so there is always one.
  std::string owner = "velatable";
  // --owner (or VELATABLE_OWNER) was given; without it a key's own owner
  // is the owner.
  bool ownerGiven = false;
  std::string output = "table";
  bool outputGiven = false;
  bool verbose = false;
  bool quiet = false;
  double timeoutSeconds = 30;
  int retries = 2;
  // Sent as "Authorization: Bearer ..."; never shown.
  std::string key;
  // CA certificates for https:// addresses, instead of the system's.
  std::string cacert;
  // --insecure: send the key over http:// to an address that is not
  // loopback all the same.
  bool insecure = false;
};

// Whether the host of an http:// or https:// address is this machine by its
// address or name alone (127.0.0.0/8, ::1, localhost), without resolving it.
bool isLoopbackHost(const std::string& url);

// A command that failed; main prints the message and exits with status 1.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a request is about: a namespace, and a table in it.
struct Target {
  std::string ns;
  std::optional<std::string> table;

  // "demo", "demo/people", "demo/\"my table\"" (names as shownName shows them)
  std::string text() const { return table ? shownName(ns) + "/" + shownName(*table) : shownName(ns); }
};

// Whether a request may change data: a write that timed out or broke off
// may have been carried out, and the message says so.
enum class Access { Read, Write };

class Session {
 public:
  // Makes the client of the service from the options and installs the quiet
  // logger, which is process-wide.
  explicit Session(const GlobalOptions& options);

  const vela::Client& client() const { return client_; }

  OutputFormat output() const { return output_; }
  // The --output format when it was given, else nullopt.
  std::optional<OutputFormat> outputGiven() const;
  bool quiet() const { return quiet_; }
  // A summary line on standard error, unless --quiet.
  void note(const std::string& line) const;

  // The value of a call, or CommandError("cannot <action>: <why>").
  template <typename T>
  T expect(const std::string& action, vela::Result<T> result, Access access = Access::Read) const {
    if (!result) throw CommandError("cannot " + action + ": " + describe(result.error(), access));
    return std::move(result).value();
  }

  // Why a call failed, in the tool's words: the service's reason and code
  // for a refusal (see describeRefusal), else what became of the exchange.
  std::string describe(const vela::Error& error, Access access) const;

 private:
  std::shared_ptr<QuietLogger> logger_;
  OutputFormat output_;
  bool outputGiven_;
  bool quiet_;
  std::string url_;
  std::chrono::milliseconds timeout_;
  // The owner of the key, asked of the service, when --owner is not given.
  void ownerFromKey();

  vela::Client client_;
};

// "table name is 300 bytes long; at most 256 (code 10011, too large)", with
// a hint where the code has an obvious next step, and the HTTP status when
// it is not 200. keyInUse: the request carried a key, so that a refusal may
// be about the key's scope rather than the owner.
std::string describeRefusal(const vela::Error& refusal, bool keyInUse);

}  // namespace velatable
