#pragma once
// Caps a long text from outside (an error body of many megabytes) at a
// number of code points, saying how much was left out. Never throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace olb::util {

// The longest error text of a failed call that is shown or stored, in code
// points: a server may answer with an error body of many megabytes.
inline constexpr std::size_t ERROR_TEXT_LIMIT = 2000;

// `text` (valid UTF-8) unchanged when it has at most `limit` code points;
// otherwise its first `limit` code points followed by
// " … (N more characters)", N being the number of code points left out.
std::string cap_text(std::string_view text, std::size_t limit);

}  // namespace olb::util
