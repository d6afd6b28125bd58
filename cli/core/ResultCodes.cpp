/*
 * Maps the service's numeric result codes to short texts for messages.
 */
#include "ResultCodes.h"

namespace velatable {

std::string describeResultCode(int code) {
  switch (code) {
    case kResultOk:
      return "ok";
    case 10001:
      return "bad request";
    case 10002:
      return "namespace not found";
    case 10003:
      return "namespace exists";
    case 10004:
      return "table not found";
    case 10005:
      return "table exists";
    case 10006:
      return "forbidden";
    case 10007:
      return "row exists";
    case 10008:
      return "row not found";
    case 10009:
      return "entity tag mismatch";
    case 10010:
      return "namespace not empty";
    case 10011:
      return "too large";
    case 10012:
      return "internal error";
  }
  // Codes without a case leave the switch and keep their number in the text, so 10013 gives
  // "result code 10013" and can still be looked up.
  return "result code " + std::to_string(code);
}

}  // namespace velatable
