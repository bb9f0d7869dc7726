/*
 * Picks the unit by size and divides as floating point to keep the fraction: 1536 bytes are 1536 /
 * 1024, shown as "1.5 KB".
 */
#include "update/format_size.h"

#include <fmt/format.h>

namespace olb::update {

std::string format_size(std::uint64_t size_bytes) {
    constexpr std::uint64_t KB = 1024;
    constexpr std::uint64_t MB = 1024 * 1024;
    if (size_bytes < KB) {
        return fmt::format("{} B", size_bytes);
    }
    if (size_bytes < MB) {
        return fmt::format("{:.1f} KB", static_cast<double>(size_bytes) / KB);
    }
    return fmt::format("{:.1f} MB", static_cast<double>(size_bytes) / MB);
}

}  // namespace olb::update
