/*
 * Splits off the sign, checks the digits, then converts the magnitude unsigned so that overflow
 * can be clamped.
 */
#include "menu/whole_number.h"

#include <charconv>
#include <limits>

namespace olb::menu {

std::optional<long long> parse_whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Also rejects a lone sign, or a second one as in "+-5".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    constexpr auto MAX = std::numeric_limits<long long>::max();
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // On overflow from_chars leaves magnitude at 0, so the error code is tested too.
    // -9223372036854775808 also lands here, and min() is exactly that value.
    if (result.ec == std::errc::result_out_of_range ||
        magnitude > static_cast<unsigned long long>(MAX)) {
        return negative ? std::numeric_limits<long long>::min() : MAX;
    }
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

}  // namespace olb::menu
