#pragma once
// The program's name and version, defined once for the whole program.
#include <string_view>

namespace olb::util {

inline constexpr std::string_view PROGRAM_NAME = "olb-runner";
inline constexpr std::string_view PROGRAM_VERSION = "0.1.5";

}  // namespace olb::util
