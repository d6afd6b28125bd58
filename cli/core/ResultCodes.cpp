#include "ResultCodes.h"

namespace velatable {

std::string describeResultCode(int code) {
  switch (code) {
    case kResultOk:
      return "ok";
  }
  return "result code " + std::to_string(code);
}

}  // namespace velatable
