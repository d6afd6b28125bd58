// The "--name value" flags of the standalone benchmark programs.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace vela {
namespace bench {

using FlagSetters = std::map<std::string, std::function<void(const std::string&)>>;

// Hands each flag's value to its setter. An unknown flag, or one without a
// value, throws: a mistyped flag must not leave a run measuring the defaults.
inline void readFlagPairs(int argc, char** argv, const FlagSetters& setters) {
  for (int i = 1; i < argc; i += 2) {
    const auto setter = setters.find(argv[i]);
    if (setter == setters.end()) throw std::runtime_error(std::string("unknown option ") + argv[i]);
    if (i + 1 == argc) throw std::runtime_error(std::string(argv[i]) + " wants a value");
    setter->second(argv[i + 1]);
  }
}

}  // namespace bench
}  // namespace vela
