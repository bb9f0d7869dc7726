/*
 * Decides whether a Host header names the loopback address, by cutting off a valid port and
 * comparing the whole remaining name.
 */
#include "viewer/host_check.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "util/ascii.h"

namespace olb::viewer {
namespace {

bool is_port(std::string_view text) {
    return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    if (host.empty()) {
        return true;
    }
    // The port follows the last ":" after the name; "[::1]" carries its own.
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // In "[::1]" the last colon lies before the bracket, so nothing is cut; in "[::1]:8080" it
    // lies after, and "8080" is checked as the port. "localhost:" fails on its empty port.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        if (!is_port(host.substr(colon + 1))) {
            return false;
        }
        host = host.substr(0, colon);
    }
    constexpr std::array<std::string_view, 3> names = {"localhost", "127.0.0.1", "[::1]"};
    return std::any_of(names.begin(), names.end(), [host](std::string_view name) {
        return util::equals_ignoring_case(host, name);
    });
}

}  // namespace olb::viewer
