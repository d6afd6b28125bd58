// A request refused by a rule of the service. Thrown anywhere below the
// request handler; the handler turns it into an answer with its code, and the
// transaction it interrupts is rolled back, so a refused request changes
// nothing.
#pragma once

#include <stdexcept>
#include <string>

#include "protocol/ResultCode.h"

namespace vela {
namespace server {

class ServiceError : public std::runtime_error {
 public:
  // status: the HTTP status of the answer; 0 for the code's own (a rule's
  // refusal is 200), 403 for a refusal of the request's key.
  ServiceError(ResultCode code, const std::string& message, unsigned status = 0)
      : std::runtime_error(message), code_(code), status_(status) {}

  ResultCode code() const { return code_; }
  unsigned status() const { return status_; }

 private:
  ResultCode code_;
  unsigned status_;
};

// Shorthands for the two reasons that validation gives most often.
inline ServiceError badRequest(const std::string& message) {
  return ServiceError(ResultCode::BadRequest, message);
}
inline ServiceError tooLarge(const std::string& message) {
  return ServiceError(ResultCode::TooLarge, message);
}

}  // namespace server
}  // namespace vela
