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
  ServiceError(ResultCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}

  ResultCode code() const { return code_; }

 private:
  ResultCode code_;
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
