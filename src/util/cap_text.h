#pragma once
// Caps a long text from outside (an error body of many megabytes) at a
// number of code points, saying how much was left out. Never throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace olb::util {

// `text` (valid UTF-8) unchanged when it has at most `limit` code points;
// otherwise its first `limit` code points followed by
// " … (N more characters)", N being the number of code points left out.
std::string cap_text(std::string_view text, std::size_t limit);

}  // namespace olb::util
