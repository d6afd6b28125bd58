#include "Session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "TypedValue.h"
#include "vela/ResultCode.h"
#include "vela/host/LogManager.h"

namespace velatable {
namespace {

std::chrono::milliseconds timeoutOf(const GlobalOptions& options) {
  return std::chrono::milliseconds(std::llround(options.timeoutSeconds * 1000));
}

// --verbose: each attempt with its bodies, beside the library's log lines.
void showExchange(const vela::ExchangeTrace& exchange) {
  std::cerr << "> " << exchange.method << " " << exchange.url;
  if (!exchange.requestBody.empty()) std::cerr << "\n> " << exchange.requestBody;
  if (exchange.status == 0) {
    std::cerr << "\n< (no answer: " << exchange.failure << ")\n";
  } else {
    std::cerr << "\n< " << exchange.status << " " << exchange.answerBody << "\n";
  }
}

vela::ClientOptions clientOptions(const GlobalOptions& options) {
  vela::ClientOptions client;
  client.baseAddress = options.url;
  client.owner = options.owner;
  client.credential = options.key;
  client.caFile = options.cacert;
  client.timeout = timeoutOf(options);
  client.readAttempts = options.retries + 1;
  // The time-out the user gave bounds a read's retries too: another attempt
  // starts only while the first's time-out has not run out.
  client.readRetryBudget = timeoutOf(options);
  if (options.verbose) {
    client.trace = showExchange;
    client.log = vela::ClientLog::Everything;
  }
  return client;
}

std::string seconds(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// An IPv6 address that does not resolve: most often a service that listens
// on IPv4 only.
std::string unreachableHint(const std::string& url, const std::string& message) {
  if (url.find("://[") != std::string::npos && message.find("resolv") != std::string::npos)
    return "; is the service listening on IPv6? try its IPv4 address (such as 127.0.0.1)";
  return "";
}

// A refusal about whose data it is, not about what a key may do: without a
// key every refusal is; with one, the service says which it is.
bool aboutTheOwner(const vela::Error& refusal, bool keyInUse) {
  return !keyInUse || refusal.message == "forbidden" ||
         refusal.message.find("another owner") != std::string::npos;
}

const char* hintFor(const vela::Error& refusal, bool keyInUse) {
  using vela::ResultCode;
  switch (static_cast<ResultCode>(refusal.code)) {
    case ResultCode::RowExists:
      return "; --force overwrites it";
    case ResultCode::EntityTagMismatch:
      return "; read the row again for its entity tag, or --force";
    case ResultCode::NamespaceNotEmpty:
      return "; delete its tables first, or ns delete --recursive";
    case ResultCode::Forbidden:
      // A key's scope (read-only, other namespaces, not an admin key) is
      // in the service's own words.
      return aboutTheOwner(refusal, keyInUse) ? "; --owner names someone else" : "";
    default:
      return "";
  }
}

// The TLS failures that no retry heals, with the fix in the tool's own words.
std::string tlsProblem(const vela::Error& error, const std::string& url) {
  const std::string rest = url.substr(url.find("://") + 3);
  // The host of the address: up to the port or path, a [v6] whole.
  const std::string host = rest.substr(
      0, rest[0] == '[' ? rest.find(']') + 1 : rest.find_first_of(":/"));
  switch (error.tls) {
    case vela::TlsFailure::UntrustedCertificate:
      return "the service's certificate is not trusted: pass --cacert FILE (or VELATABLE_CACERT) "
             "with the certificate of the CA that signed it";
    case vela::TlsFailure::CertificateNameMismatch:
      return "the service's certificate does not name " + host +
             ": use in --url a host name that the certificate names, or make the certificate "
             "with a subject alternative name for " + host + " (docs/deployment.md)";
    case vela::TlsFailure::TlsPortOverHttp:
      return "the service at " + url + " speaks TLS: use --url https://" + rest;
    case vela::TlsFailure::PlainPortOverHttps:
      return "the service at " + url + " does not speak TLS: use --url http://" + rest;
    default:
      return "cannot reach the service at " + url + ": " + error.message;
  }
}

std::string attemptsMade(int attempts) {
  return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

// An address without its scheme is refused as a command line, with the fix;
// so is a key that would cross a network in clear, before anything is sent.
void checkAddress(const GlobalOptions& options) {
  const std::string& url = options.url;
  if (url.rfind("https://", 0) == 0) return;
  if (url.rfind("http://", 0) != 0) {
    throw UsageError("--url " + url + " names no scheme: the address needs http:// or https:// " +
                     "in front, as in --url http://" + url);
  }
  if (options.key.empty() || options.insecure || isLoopbackHost(url)) return;
  throw UsageError("not sending the key to " + url +
                   ": over http:// anyone on the way can read it and use it; use an https:// "
                   "address, or --insecure if that network is yours alone");
}

}  // namespace

Session::Session(const GlobalOptions& options)
    : logger_(std::make_shared<QuietLogger>(options.verbose)),
      output_(parseOutputFormat(options.output).value_or(OutputFormat::Table)),
      outputGiven_(options.outputGiven),
      quiet_(options.quiet),
      url_(options.url),
      timeout_(timeoutOf(options)),
      client_((checkAddress(options), clientOptions(options))) {
  vela::ILogManager::Set(logger_);
  if (!options.ownerGiven && !options.key.empty()) ownerFromKey();
}

void Session::ownerFromKey() {
  // A service that does not answer leaves the default: the command itself
  // then says what is wrong.
  const vela::Result<vela::KeyInfo> key = client_.ownKey();
  if (!key || !key->owner) return;
  vela::ClientOptions options = client_.options();
  options.owner = *key->owner;
  client_ = vela::Client(options);
}

std::optional<OutputFormat> Session::outputGiven() const {
  if (!outputGiven_) return std::nullopt;
  return output_;
}

void Session::note(const std::string& line) const {
  if (!quiet_) std::cerr << line << "\n";
}

std::string Session::describe(const vela::Error& error, Access access) const {
  const std::string tries =
      error.attempts > 1 ? " (" + std::to_string(error.attempts) + " attempts)" : std::string();
  const std::string mayBeDone =
      access == Access::Write ? "; the request may have been carried out" : "";
  switch (error.kind) {
    case vela::ErrorKind::Refused:
      return describeRefusal(error, !client_.options().credential.empty());
    case vela::ErrorKind::Timeout:
      // The time-out bounds the retries too, so the attempts are always said.
      return "no answer from the service at " + url_ + " within " + seconds(timeout_) + " (" +
             attemptsMade(error.attempts) + "; --timeout gives more time)" + mayBeDone;
    case vela::ErrorKind::Transport:
      if (error.tls != vela::TlsFailure::None) return tlsProblem(error, url_);
      if (!error.reachedService)
        return "cannot reach the service at " + url_ + ": " + error.message + tries +
               unreachableHint(url_, error.message);
      // It took the request: an answer cut off may follow a change made.
      return "the exchange with the service at " + url_ + " broke off: " + error.message + tries +
             mayBeDone;
    case vela::ErrorKind::InvalidArgument:
      return "cannot use the service at " + url_ + ": " + error.message;
    default:
      return error.describe();
  }
}

bool isLoopbackHost(const std::string& url) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  std::string host;
  if (!rest.empty() && rest.front() == '[') {
    host = rest.substr(1, rest.find(']') == std::string::npos ? std::string::npos : rest.find(']') - 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string describeRefusal(const vela::Error& refusal, bool keyInUse) {
  const int64_t code = refusal.code;
  const std::string name = vela::describeResultCode(code);
  std::string text = refusal.message.empty() ? name : refusal.message;
  text += " (code " + std::to_string(code);
  if (text.compare(0, name.size(), name) != 0) text += ", " + name;
  if (refusal.httpStatus != 200) text += ", HTTP " + std::to_string(refusal.httpStatus);
  text += std::string(hintFor(refusal, keyInUse)) + ")";
  return text;
}

}  // namespace velatable
