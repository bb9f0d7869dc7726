/*
 * Turns typed text into an int within a setting's bounds and words each refusal with the option
 * name derived from the setting's key.
 */
#include "config/run_setting_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace olb::config {

std::string run_setting_option(const RunSettingRange& range) {
    std::string option = std::string("--") + range.key;
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

int read_run_setting(const RunSettingRange& range, std::string_view text) {
    const std::string option = run_setting_option(range);
    // Wider than the result, so that 3000000000 is read and refused with the bounds named.
    long long number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // Text left over counts as a refusal: "8x" reads 8 but stops at the x. from_chars skips no
    // leading blanks.
    if (text.empty() || error != std::errc{} || stop != end) {
        throw std::invalid_argument(
            fmt::format("Invalid value '{}' for {}: expected a whole number.", text, option));
    }
    if (number < range.lowest || number > range.highest) {
        throw std::invalid_argument(
            fmt::format("Invalid value '{}' for {}: expected a whole number from {} to {}.", text,
                        option, range.lowest, range.highest));
    }
    return static_cast<int>(number);
}

}  // namespace olb::config
