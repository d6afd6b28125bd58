#include "ScanRequest.h"

namespace velatable {

std::string scanTarget(const std::string& tablePath, const ScanRequest& request) {
  return request.partition ? tablePath + " partition " + *request.partition : tablePath;
}

}  // namespace velatable
