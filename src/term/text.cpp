/*
 * Repeats a piece of text and reads whole numbers strictly: anything left over after the digits
 * makes the entire input invalid.
 */
#include "term/text.h"

#include <charconv>
#include <limits>

namespace olb::term {

std::string repeat(std::string_view piece, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

std::optional<long long> parse_whole_number(std::string_view text, OutOfRange out_of_range) {
    const bool negative = text.starts_with('-');
    // std::from_chars accepts a minus but no plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow std::from_chars still moves past all the digits, so a number that is too large
    // passes this test and reaches the range check, while "12a" stops here.
    if (text.empty() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range && out_of_range == OutOfRange::Clamp) {
        return negative ? std::numeric_limits<long long>::min()
                        : std::numeric_limits<long long>::max();
    }
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

}  // namespace olb::term
