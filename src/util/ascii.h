#pragma once
// Protocol texts (header names, host names, keywords) in which only ASCII
// letters differ in case. Throws nothing but std::bad_alloc.
#include <string>
#include <string_view>

namespace olb::util {

bool equals_ignoring_case(std::string_view a, std::string_view b);
// `text` with the ASCII letters A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace olb::util
