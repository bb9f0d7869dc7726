/*
 * Splits a request target, decodes its query into a map and reads numbers from parameter text.
 * Views are cut first and decoded afterwards, so the path and query of a RequestTarget are still
 * encoded and point into the caller's text.
 */
#include "viewer/query_string.h"

#include <charconv>

#include "util/form_decode.h"
#include "util/utf8.h"

namespace olb::viewer {
namespace {

// Repair comes after decoding because an escape such as %FF can itself produce invalid UTF-8.
std::string decode_text(std::string_view text) {
    return util::repair_utf8(util::form_decode(text));
}

}  // namespace

RequestTarget split_target(std::string_view target) {
    RequestTarget parts;
    // The fragment goes first, so a "?" behind the "#" does not start a query.
    const std::size_t fragment = target.find('#');
    if (fragment != std::string_view::npos) {
        target = target.substr(0, fragment);
    }
    const std::size_t question = target.find('?');
    parts.path = target.substr(0, question);
    if (question != std::string_view::npos) {
        parts.query = target.substr(question + 1);
    }
    return parts;
}

QueryParams parse_query(std::string_view query) {
    QueryParams params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string value = decode_text(pair.substr(eq + 1));
        // Skipped before the insertion, so "a=&a=2" gives "2"; emplace then keeps the first value,
        // and "a=1&a=2" gives "1".
        if (value.empty()) {
            continue;
        }
        params.emplace(decode_text(pair.substr(0, eq)), std::move(value));
    }
    return params;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    // from_chars takes a "-" but no "+", so the plus is removed here; "+-5" has to be refused by
    // hand, or it would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<WholeNumber> parse_whole_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // The digits are known to be good, so a failure here means the number is out of range:
    // "99999999999999999999" gives a WholeNumber without a value, while "12x" gave nullopt above.
    return WholeNumber{parse_integer(text)};
}

}  // namespace olb::viewer
