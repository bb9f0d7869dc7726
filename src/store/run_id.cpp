/*
 * Checks the form of the text first and converts it second, so that text which is no number stays
 * distinct from a number too large for 64 bits.
 */
#include "store/run_id.h"

#include <charconv>
#include <system_error>

namespace olb::store {

std::optional<RunIdText> parse_run_id(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // An empty text and a lone "-" both leave no digits and are refused here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) {
        return RunIdText{};  // beyond 64 bits
    }
    return RunIdText{value};
}

}  // namespace olb::store
