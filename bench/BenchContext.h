// What every scenario needs to know about this run of the program.
#pragma once

#include <string>
#include <vector>

#include "LoopbackAddresses.h"
#include "RawCpprest.h"

namespace vela {
namespace bench {

struct BenchContext {
  BenchContext(uint16_t answerPort, int answerAddresses) : addresses(answerPort, answerAddresses) {}

  // Points the library at a fresh address of the answer server and returns a
  // raw client for the same address.
  RawClient freshPair();

  LoopbackAddresses addresses;  // of the answer server
  std::string poolLabel;        // "default pool" or "pool of 4"
  int heapPasses = 0;           // extra pairs measured for heap
  double phaseSeconds = 0.25;   // B5: one measured phase of one side
  int phaseRounds = 6;          // B5: phases of each side, alternating
  std::vector<int> threadCounts{1, 4, 16, 64};
  std::string serverProgram;  // B6: velatable-server
  std::string cliProgram;     // B6: velatable
  bool smoke = false;         // B6 with small sizes
};

}  // namespace bench
}  // namespace vela
