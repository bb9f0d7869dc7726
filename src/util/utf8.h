#pragma once
// UTF-8 checks and repair for text that comes from outside (HTTP bodies,
// files, the database): invalid sequences become U+FFFD, one per maximal
// invalid subpart, as Python's "replace" error handler does.
#include <string>
#include <string_view>

namespace olb::util {

bool is_valid_utf8(std::string_view text);
// The length of the valid sequence that starts at byte `i` of `text` (1 for
// ASCII), or 0 when it is invalid, with `invalid_length` set to the length
// of the maximal invalid subpart there (what one U+FFFD replaces).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i, std::size_t& invalid_length);
std::string repair_utf8(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);
// The first `count` code points of valid UTF-8 text.
std::string_view take_code_points(std::string_view text, std::size_t count);

}  // namespace olb::util
