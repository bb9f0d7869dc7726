#pragma once
// Rounding to one decimal, half to even on the exact binary value of the
// double (43.25 -> 43.2, 43.75 -> 43.8, 43.15 -> 43.1 since 43.15 is stored
// slightly below), as scores are shown and exported.
#include <string>

namespace olb::util {

double round_one_decimal(double value);
// The rounded value as text with exactly one decimal ("43.2").
std::string format_one_decimal(double value);

}  // namespace olb::util
