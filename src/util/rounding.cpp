#include "util/rounding.h"

#include <fmt/format.h>
#include <cstdlib>

namespace olb::util {

// fmt's fixed-precision output is exact: it rounds the true binary value,
// and a true tie (only possible when the value is exactly representable)
// goes to the even digit.
std::string format_one_decimal(double value) {
    std::string text = fmt::format("{:.1f}", value);
    if (text == "-0.0") {
        text = "0.0";
    }
    return text;
}

double round_one_decimal(double value) {
    return std::strtod(fmt::format("{:.1f}", value).c_str(), nullptr);
}

}  // namespace olb::util
