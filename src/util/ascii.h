#pragma once
// Comparisons of protocol texts (header names, host names) in which only
// ASCII letters differ in case. Throws nothing.
#include <string_view>

namespace olb::util {

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace olb::util
