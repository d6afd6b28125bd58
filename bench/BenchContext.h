// What every scenario needs to know about this run of the program.
#pragma once

#include <string>
#include <vector>

#include "RawCpprest.h"

namespace vela {
namespace bench {

struct BenchContext {
  explicit BenchContext(const std::string& answerServerAddress);

  std::string answerServer;  // "http://127.0.0.1:PORT", the canned answers
  RawClient raw;             // the baselines, against the same server
  std::string poolLabel;     // "default pool" or "pool of 4"
  double phaseSeconds = 0.4;  // B5: one measured phase of one side
  int phaseRounds = 3;        // B5: phases of each side, alternating
  std::vector<int> threadCounts{1, 4, 16, 64};
  std::string serverProgram;  // B6: velatable-server
  std::string cliProgram;     // B6: velatable
  bool smoke = false;         // B6 with small sizes
};

}  // namespace bench
}  // namespace vela
