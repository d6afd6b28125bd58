// What every call of vela::Client returns: its value, or an Error that says
// why not. No call throws; on success a result holds the value and nothing
// else. Reading the value of a result that holds an error (value(), *, ->)
// throws vela::BadResultAccess with the error's describe() as its what(), as
// does error() of a result that holds a value: a mistake of the caller,
// never undefined behaviour.
//
//   vela::Result<bool> exists = client.tableExists("sales", "orders");
//   if (!exists) std::cerr << exists.error().describe() << "\n";
//   else if (*exists) ...
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "vela/Export.h"
#include "vela/ResultCode.h"

namespace vela {

enum class ErrorKind : int32_t {
  Refused,          // the service answered with a result code other than 10000
  HttpStatus,       // an HTTP status other than 200 without the service's envelope
  Transport,        // no complete answer: not reachable, or the exchange broke off
  Timeout,          // no answer within the client's time-out
  BadAnswer,        // an answer that is not of the protocol's shape
  InvalidArgument,  // refused before anything was sent (invalid UTF-8, an empty key, ...)
};

VELA_API const char* errorKindName(ErrorKind kind) noexcept;

// Why a Transport failure happened before anything was sent, in a way that
// another attempt cannot change: such a failure is never retried.
enum class TlsFailure : int32_t {
  None,
  UntrustedCertificate,     // signed by a CA that is not trusted (ClientOptions::caFile)
  CertificateNameMismatch,  // the certificate does not name the base address's host
  CertificateRefused,       // another fault of the certificate (expired, ...): see message
  TlsPortOverHttp,          // an http:// address on a port that speaks TLS
  PlainPortOverHttps,       // an https:// address on a port that does not
};

struct VELA_API Error {
  ErrorKind kind = ErrorKind::Transport;
  // Refused: the service's result code; 0 for every other kind.
  int64_t code = 0;
  // The HTTP status of the answer; 0 when none came.
  int httpStatus = 0;
  // Refused: the service's message; HttpStatus: the body text; otherwise
  // what went wrong, in words.
  std::string message;
  // How many requests were sent (more than 1 after retries).
  int attempts = 1;
  // The seconds the answer's Retry-After asked the client to wait (a 503 of
  // a database that is away, a 429); 0 when it had none.
  int retryAfterSeconds = 0;
  // Transport: whether a connection was made, so that a write may have been
  // carried out.
  bool reachedService = false;
  // Transport: a failure of the TLS set-up, with the fix in message.
  TlsFailure tls = TlsFailure::None;

  bool is(ResultCode resultCode) const {
    return kind == ErrorKind::Refused && code == static_cast<int64_t>(resultCode);
  }
  // "table not found (code 10004): table sales/orders does not exist" and
  // the like, for people.
  std::string describe() const;
};

class VELA_API BadResultAccess : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // When !ok(), these throw BadResultAccess("... : " + error().describe()).
  T& value() & { return *valueOrThrow(); }
  const T& value() const& { return *valueOrThrow(); }
  T&& value() && { return std::move(*valueOrThrow()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // When ok(), throws BadResultAccess.
  const Error& error() const {
    if (const Error* error = std::get_if<1>(&state_)) return *error;
    throw BadResultAccess("error() of a result that holds a value");
  }

 private:
  T* valueOrThrow() {
    if (T* value = std::get_if<0>(&state_)) return value;
    throw BadResultAccess("the value of a result that holds an error: " + error().describe());
  }
  const T* valueOrThrow() const { return const_cast<Result*>(this)->valueOrThrow(); }

  std::variant<T, Error> state_;
};

// A call that hands back no value.
struct Done {};
using Status = Result<Done>;

}  // namespace vela
