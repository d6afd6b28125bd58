// Proof that each raw baseline makes the same exchange as the library: both
// send to a recording scripted service, and every request must match in method,
// target, headers (in order) and body.
#pragma once

#include <string>
#include <vector>

#include "ScriptedService.h"

namespace vela {
namespace bench {

// Runs every paired operation once per side; returns one line per mismatch.
// Leaves the library pointed at `restoreAddress`.
std::vector<std::string> compareWire(const testing::PathAnswers& answers,
                                     const std::u16string& restoreAddress);

}  // namespace bench
}  // namespace vela
