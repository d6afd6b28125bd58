// The service's result codes as the numbers a raw client reads from an
// answer's "code", taken from the one code table (vela/ResultCode.h) that
// PathAgreementTest holds against docs/protocol.md. A test that is not in
// vela::testing takes them with `using namespace vela::testing::wire;`.
#pragma once

#include "vela/ResultCode.h"

namespace vela {
namespace testing {
inline namespace wire {

constexpr int wireCode(ResultCode code) { return static_cast<int>(code); }

constexpr int kOk = wireCode(ResultCode::Ok);
constexpr int kBadRequest = wireCode(ResultCode::BadRequest);
constexpr int kNamespaceNotFound = wireCode(ResultCode::NamespaceNotFound);
constexpr int kNamespaceExists = wireCode(ResultCode::NamespaceExists);
constexpr int kTableNotFound = wireCode(ResultCode::TableNotFound);
constexpr int kTableExists = wireCode(ResultCode::TableExists);
constexpr int kForbidden = wireCode(ResultCode::Forbidden);
constexpr int kRowExists = wireCode(ResultCode::RowExists);
constexpr int kRowNotFound = wireCode(ResultCode::RowNotFound);
constexpr int kEntityTagMismatch = wireCode(ResultCode::EntityTagMismatch);
constexpr int kNamespaceNotEmpty = wireCode(ResultCode::NamespaceNotEmpty);
constexpr int kTooLarge = wireCode(ResultCode::TooLarge);
constexpr int kInternalError = wireCode(ResultCode::InternalError);
constexpr int kUnauthorized = wireCode(ResultCode::Unauthorized);
constexpr int kTooManyAttempts = wireCode(ResultCode::TooManyAttempts);
constexpr int kIdempotencyKeyReused = wireCode(ResultCode::IdempotencyKeyReused);
constexpr int kUnavailable = wireCode(ResultCode::Unavailable);

}  // namespace wire
}  // namespace testing
}  // namespace vela
