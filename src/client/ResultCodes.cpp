/*
 * Makes the client's errors and puts them into words. Error::describe picks the wording by kind: a
 * refusal is told by its result code, an HTTP status by the start of the body kept in message, and
 * the other kinds by message alone.
 */
#include "client/Errors.h"
#include "vela/Result.h"
#include "vela/ResultCode.h"

namespace vela {
Error errorOf(ErrorKind kind, std::string message) {
  Error error;
  error.kind = kind;
  error.message = std::move(message);
  // An invalid argument is found before anything is sent, so no attempt counts.
  if (kind == ErrorKind::InvalidArgument) error.attempts = 0;
  return error;
}

std::string notAnEnvelopeText(int status, const std::string& body) {
  constexpr size_t kShown = 200;
  // The cut counts bytes; a longer body gets "..." at the end.
  std::string start = body.substr(0, kShown);
  for (char& c : start) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return "the service answered HTTP " + std::to_string(status) + " without a result code" +
         (start.empty() ? std::string(": empty body") : ": " + start) +
         (body.size() > kShown ? "..." : "");
}

// Returns null for a code that is not in the table; describeResultCode then falls back to the
// number, such as "result code 77".
const char* resultCodeName(int64_t code) noexcept {
  for (const ResultCodeName& entry : kResultCodeNames) {
    if (static_cast<int64_t>(entry.code) == code) return entry.name;
  }
  return nullptr;
}

std::string describeResultCode(int64_t code) {
  const char* name = resultCodeName(code);
  return name != nullptr ? std::string(name) : "result code " + std::to_string(code);
}

const char* errorKindName(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Refused:
      return "refused";
    case ErrorKind::HttpStatus:
      return "HTTP status";
    case ErrorKind::Transport:
      return "transport";
    case ErrorKind::Timeout:
      return "time-out";
    case ErrorKind::BadAnswer:
      return "bad answer";
    case ErrorKind::InvalidArgument:
      return "invalid argument";
  }
  // Reached only by a value outside the enumerators.
  return "error";
}

std::string Error::describe() const {
  switch (kind) {
    case ErrorKind::Refused: {
      // The number follows even a known name, so the code can always be read from the text.
      std::string text = describeResultCode(code) + " (code " + std::to_string(code) + ")";
      return message.empty() ? text : text + ": " + message;
    }
    case ErrorKind::HttpStatus:
      return notAnEnvelopeText(httpStatus, message);
    default:
      return message;
  }
}

}  // namespace vela
