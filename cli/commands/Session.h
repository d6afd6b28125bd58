// What every command works with: the service client set up from the global
// options, the quiet logger, where messages go, and the one way a failed
// request becomes a message: the service's own reason and code.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Output.h"
#include "QuietLogger.h"
#include "ServiceClient.h"
#include "Text.h"

namespace velatable {

struct GlobalOptions {
  std::string url = "http://127.0.0.1:8765";
  // The service refuses an empty owner, so there is always one.
  std::string owner = "velatable";
  std::string output = "table";
  bool outputGiven = false;
  bool verbose = false;
  bool quiet = false;
  double timeoutSeconds = 30;
  int retries = 2;
};

// A command that failed; main prints the message and exits with status 1.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a request is about: a namespace, and a table in it.
struct Target {
  std::string ns;
  std::optional<std::string> table;

  // "demo", "demo/people"
  std::string text() const { return table ? ns + "/" + *table : ns; }
};

// "table name is 300 bytes long; at most 256 (code 10011, too large)", with
// a hint where the code has an obvious next step, and the HTTP status when
// it is not 200.
std::string describeRefusal(const ServiceRefusal& refusal);

class Session {
 public:
  // Points the library's configuration at the service and installs the
  // owner and the quiet logger. One session per process: the host's objects
  // are process-wide.
  explicit Session(const GlobalOptions& options);

  OutputFormat output() const { return output_; }
  // The --output format when it was given, else nullopt.
  std::optional<OutputFormat> outputGiven() const;
  bool quiet() const { return quiet_; }
  // A summary line on standard error, unless --quiet.
  void note(const std::string& line) const;

  // Runs one request on target and decodes its answer. Throws what
  // ServiceClient::call throws: ServiceRefusal for a refusal.
  template <typename Decode>
  auto request(const ToolOperation& op, const Target& target, vela::pipeline::Members body,
               Decode&& decode) {
    const std::u16string ns = toUtf16(target.ns);
    const std::u16string table = toUtf16(target.table.value_or(""));
    if (target.table) {
      return client_.call(op, {{kNamespaceSegment, ns}, {kTableSegment, table}}, std::move(body),
                          std::forward<Decode>(decode));
    }
    return client_.call(op, {{kNamespaceSegment, ns}}, std::move(body),
                        std::forward<Decode>(decode));
  }

  // request(), with every failure as CommandError("cannot <action>: <the
  // service's message> (code N, <name>)") or the reason it was not answered.
  template <typename Decode>
  auto call(const std::string& action, const ToolOperation& op, const Target& target,
            vela::pipeline::Members body, Decode&& decode) {
    try {
      return request(op, target, std::move(body), std::forward<Decode>(decode));
    } catch (const ServiceRefusal& refusal) {
      throw CommandError("cannot " + action + ": " + describeRefusal(refusal));
    } catch (const std::runtime_error& error) {
      throw CommandError("cannot " + action + ": " + error.what());
    }
  }

 private:
  std::shared_ptr<QuietLogger> logger_;
  OutputFormat output_;
  bool outputGiven_;
  bool quiet_;
  ServiceClient client_;
};

}  // namespace velatable
