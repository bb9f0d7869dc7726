#pragma once
// UTF-8 checks and repair for text that comes from outside (HTTP bodies,
// files, the database): invalid sequences become U+FFFD, one per maximal
// invalid subpart, as Python's "replace" error handler does.
#include <string>
#include <string_view>

namespace olb::util {

bool is_valid_utf8(std::string_view text);
std::string repair_utf8(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);
// The first `count` code points of valid UTF-8 text.
std::string_view take_code_points(std::string_view text, std::size_t count);

}  // namespace olb::util
