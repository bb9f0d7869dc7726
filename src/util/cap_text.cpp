/*
 * Cuts a text at a code point limit and appends the count of the rest: "abcde" with limit 3 gives
 * "abc … (2 more characters)".
 */
#include "util/cap_text.h"

#include "util/utf8.h"

namespace olb::util {

std::string cap_text(std::string_view text, std::size_t limit) {
    const std::string_view kept = take_code_points(text, limit);
    if (kept.size() == text.size()) {
        return std::string(text);
    }
    const std::size_t left_out = count_code_points(text.substr(kept.size()));
    return std::string(kept) + " … (" + std::to_string(left_out) + " more characters)";
}

}  // namespace olb::util
