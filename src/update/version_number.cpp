/*
 * Parses versions into integer vectors and compares those, so "0.10.0" is newer than "0.9.0",
 * which a text comparison would get wrong.
 */
#include "update/version_number.h"

#include <charconv>

namespace olb::update {

std::vector<std::uint64_t> parse_version(std::string_view version) {
    const std::vector<std::uint64_t> NOT_A_VERSION{0, 0, 0};
    version = version.substr(0, version.find('-'));
    std::vector<std::uint64_t> parts;
    while (true) {
        const auto dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        std::uint64_t value = 0;
        const char* end = piece.data() + piece.size();
        const auto [ptr, error] = std::from_chars(piece.data(), end, value);
        // from_chars stops at the first non-digit, so `ptr != end` rejects "5b"; a number too
        // large for 64 bits sets the error, and "1..2" fails on its empty piece.
        if (piece.empty() || error != std::errc{} || ptr != end) {
            return NOT_A_VERSION;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            return parts;
        }
        version.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view remote_version, std::string_view local_version) {
    return parse_version(local_version) < parse_version(remote_version);
}

}  // namespace olb::update
