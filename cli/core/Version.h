// The project's version, from CMake's project() (VELA_PROJECT_VERSION).
#pragma once

namespace velatable {

constexpr char kVersion[] = VELA_PROJECT_VERSION;

}  // namespace velatable
