/*
 * Turns a response's retry headers into a wait between zero and LONGEST_MS. The millisecond header
 * is tried first; when it is absent or does not parse, the other is read as seconds and then as a
 * date, and nullopt comes back only when no reading fits.
 */
#include "net/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace olb::net {
namespace {

// A longer wait than any caller would honour; keeps the arithmetic finite.
constexpr double LONGEST_MS = 24.0 * 3600 * 1000;

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal figure, a fraction allowed; nullopt for anything else.
std::optional<double> number(const std::string& text) {
    // The character set keeps out forms that strtod would also take, such as "1e3", "0x10", "inf"
    // and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.+-") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Parsing must reach the end of the text, so "1-2" fails; a run of digits too long for a
    // double becomes infinite and fails too.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined. The cast drops the fraction: 250.7 becomes 250.
std::chrono::milliseconds clamped(double ms) {
    return std::chrono::milliseconds(static_cast<long long>(std::clamp(ms, 0.0, LONGEST_MS)));
}

}  // namespace

std::optional<std::chrono::milliseconds> retry_after(const Response& response,
                                                     std::chrono::system_clock::time_point now) {
    if (const auto ms = number(trimmed(response.header("retry-after-ms")))) {
        return clamped(*ms);
    }
    const std::string value = trimmed(response.header("Retry-After"));
    if (value.empty()) {
        return std::nullopt;
    }
    if (const auto seconds = number(value)) {
        return clamped(*seconds * 1000);
    }
    const time_t date = curl_getdate(value.c_str(), nullptr);
    if (date == -1) {
        return std::nullopt;
    }
    const auto until = std::chrono::system_clock::from_time_t(date) - now;
    return clamped(
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(until).count()));
}

}  // namespace olb::net
