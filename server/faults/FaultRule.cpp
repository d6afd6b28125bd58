/*
 * Turns the JSON body of a request into a checked FaultRule, matches rules against requests, and
 * writes them back as JSON. parseFaultRule reads the members that apply to every kind, then those
 * of a status or trickle rule, and throws a bad request at the first value that breaks a bound.
 * One table of names serves both reading and writing, so a kind is listed under the word it was
 * given by.
 */
#include "faults/FaultRule.h"

#include <cctype>
#include <optional>

#include "protocol/BodyJson.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

using JsonValue = bodyjson::Value;

// Bounds that keep a scripted fault from tying up the server for long.
constexpr int64_t kMaxCount = 1000000;
constexpr int64_t kMaxDelayMs = 60000;
constexpr int64_t kMaxIntervalMs = 10000;
constexpr int64_t kMaxChunkBytes = 65536;
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct KindName {
  FaultKind kind;
  const char* name;
};
// A new kind needs an entry here: without one parsing refuses its name and the listing shows
// "unknown".
constexpr KindName kKinds[] = {
    {FaultKind::Status, "status"},
    {FaultKind::ResetAfterHeaders, "reset-after-headers"},
    {FaultKind::CloseMidBody, "close-mid-body"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Trickle, "trickle"},
};

// The texts of a rule come back in its listing and on the wire, so they
// pass the protocol's check: UTF-8 only.
std::optional<std::string> optionalString(const JsonValue& body, const char* name) {
  // An absent member is told apart from an empty one, so callers can apply their own default.
  if (!body.HasMember(name)) return std::nullopt;
  const std::string text(bodyjson::stringMember(body, "", name));
  if (!isValidUtf8(text)) throw badRequest(std::string(name) + " is not valid UTF-8");
  return text;
}

// Both bounds are allowed values. An absent number passes as nullopt, while one out of range is
// refused rather than clamped.
std::optional<int64_t> optionalInRange(const JsonValue& body, const char* name, int64_t low,
                                       int64_t high) {
  const std::optional<int64_t> number = bodyjson::optionalIntegerMember(body, "", name);
  if (number && (*number < low || *number > high)) {
    throw badRequest(std::string(name) + " is not between " + std::to_string(low) + " and " +
                     std::to_string(high));
  }
  return number;
}

FaultKind kindNamed(std::string_view name) {
  for (const KindName& entry : kKinds) {
    if (name == entry.name) return entry.kind;
  }
  throw badRequest("fault: unknown " + quoted(name));
}

constexpr std::size_t kMaxContentTypeBytes = 128;

bool isTokenCharacter(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  return std::isalnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string_view::npos;
}

// type "/" subtype, then "; name=value" parameters (a value a token or a
// quoted string): a made-up header can smuggle no line break, no other
// header and no control character into the answer.
bool isMediaType(std::string_view text) {
  if (text.size() > kMaxContentTypeBytes) return false;
  for (char c : text) {
    // Runs over the whole text first, since the quoted strings further down are skipped without a
    // look at their characters. Tabs are refused too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  // The position both helpers move forward. token reports whether it consumed at least one
  // character; spaces may consume none.
  std::size_t at = 0;
  const auto token = [&] {
    const std::size_t start = at;
    while (at < text.size() && isTokenCharacter(text[at])) ++at;
    return at > start;
  };
  const auto spaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // For "text/plain" the first token stops at 4, the slash moves the position to 5 and the second
  // token ends at 10. The bounds are tested before each read.
  if (!token() || at >= text.size() || text[at++] != '/' || !token()) return false;
  // One round for each parameter. In "text/html; charset=utf-8" the semicolon is at 9, the name
  // runs from 11 to 18, the value from 19 to 24, and the next round finds the end. "text/html;"
  // fails, as a name must follow the semicolon.
  while (true) {
    spaces();
    if (at == text.size()) return true;
    if (text[at++] != ';') return false;
    spaces();
    if (!token() || at >= text.size() || text[at++] != '=') return false;
    if (at < text.size() && text[at] == '"') {
      // The next quote closes the value, so an empty pair of quotes is accepted and a missing
      // closing quote is refused.
      const std::size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      at = close + 1;
    } else if (!token()) {
      return false;
    }
  }
}

}  // namespace

bool FaultRule::catches(std::string_view requestMethod, std::string_view path) const {
  // An empty method or prefix catches everything. The prefix is compared as plain text, so
  // "items/1" also catches "items/12"; a path shorter than the prefix gives a shorter piece and
  // does not match.
  return (method.empty() || requestMethod == method) &&
         path.substr(0, pathPrefix.size()) == pathPrefix;
}

const char* faultKindName(FaultKind kind) {
  for (const KindName& entry : kKinds) {
    if (kind == entry.kind) return entry.name;
  }
  return "unknown";
}

FaultRule parseFaultRule(std::string_view body) {
  bodyjson::Document parsed;
  bodyjson::parseObject(body, parsed);
  const JsonValue& document = parsed.root();
  FaultRule rule;
  rule.kind = kindNamed(bodyjson::stringMember(document, "", "fault"));
  rule.method = optionalString(document, "method").value_or("");
  // "*" and an absent method are both stored as empty, the form that catches tests for; the
  // listing turns it back into "*".
  if (rule.method == "*") rule.method.clear();
  rule.pathPrefix = optionalString(document, "pathPrefix").value_or("");
  // The lower bound of 1 is what FaultPlan::take relies on when it counts down, and the upper one
  // fits in 32 bits.
  rule.remaining =
      static_cast<uint32_t>(optionalInRange(document, "count", 1, kMaxCount).value_or(1));
  rule.delay =
      std::chrono::milliseconds(optionalInRange(document, "delayMs", 0, kMaxDelayMs).value_or(0));

  // Members of another kind are not read, so a status given with a delay fault is ignored without
  // an error.
  if (rule.kind == FaultKind::Status) {
    if (!document.HasMember("status")) throw badRequest("missing member status");
    rule.status = static_cast<unsigned>(*optionalInRange(document, "status", 200, 599));
    // Without the member the rule's own default stays, and it passes through the same check.
    rule.contentType = optionalString(document, "contentType").value_or(rule.contentType);
    if (!isMediaType(rule.contentType)) {
      throw badRequest("contentType is not a media type (type/subtype, optional parameters, at "
                       "most " + std::to_string(kMaxContentTypeBytes) + " bytes, no control characters)");
    }
    rule.body = optionalString(document, "body").value_or("");
    if (rule.body.size() > kMaxBodyBytes)
      throw badRequest("body is over " + byteSizeText(kMaxBodyBytes));
  }
  if (rule.kind == FaultKind::Trickle) {
    // The defaults of 1 byte and 20 ms ask for about 50 bytes a second, so an answer of 500 bytes
    // takes some ten seconds.
    rule.chunkBytes = static_cast<std::size_t>(
        optionalInRange(document, "chunkBytes", 1, kMaxChunkBytes).value_or(1));
    rule.interval = std::chrono::milliseconds(
        optionalInRange(document, "intervalMs", 0, kMaxIntervalMs).value_or(20));
  }
  return rule;
}

void writeFaultRule(JsonWriter& writer, const FaultRule& rule) {
  writer.beginObject();
  writer.key("id").integer(static_cast<int64_t>(rule.id));
  writer.key("fault").string(faultKindName(rule.kind));
  writer.key("method").string(rule.method.empty() ? "*" : rule.method);
  writer.key("pathPrefix").string(rule.pathPrefix);
  // The requests still to be caught, not the count first asked for: a rule added with count 3
  // shows 2 after one request.
  writer.key("remaining").integer(rule.remaining);
  writer.key("delayMs").integer(rule.delay.count());
  // The members special to a kind are written under the same conditions as they are parsed, so
  // defaults do not show up for other kinds.
  if (rule.kind == FaultKind::Status) {
    writer.key("status").integer(rule.status);
    writer.key("contentType").string(rule.contentType);
    writer.key("body").string(rule.body);
  }
  if (rule.kind == FaultKind::Trickle) {
    writer.key("chunkBytes").integer(static_cast<int64_t>(rule.chunkBytes));
    writer.key("intervalMs").integer(rule.interval.count());
  }
  writer.endObject();
}

}  // namespace server
}  // namespace vela
