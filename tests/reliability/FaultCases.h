// The client fault matrix as data: each case is one way the service, the wire
// or the answer goes wrong, the operations it is run against, and what the
// library must make of it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MatrixOperations.h"
#include "ScriptedAnswer.h"

namespace vela {
namespace testing {

enum class Outcome {
  Succeeds,   // the control case: the harness itself sees a success
  Refused,    // failure value; last error (empty, 0); no exception record
  Exception,  // failure value; last error (message, 2); the exception record
};

struct FaultCase {
  std::string name;  // a test name: letters and digits only
  OperationSet operations;
  // The answer the service gives to the operation; unused when nothing
  // listens.
  std::function<ScriptedAnswer(OperationId)> answer;
  Outcome outcome;
  // Outcome::Exception: the exact last-error message, or empty where the text
  // comes from the system's socket layer and varies with timing.
  std::string message;
  // A failure-status line "TableStore::<op> - code:<status>" is expected, or 0.
  int failureStatus = 0;
  bool nothingListens = false;  // the base address points at a closed port
  int runs = 3;                 // how often each operation meets the case
};

std::vector<FaultCase> faultCases();

inline void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

}  // namespace testing
}  // namespace vela
