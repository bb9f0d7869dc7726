#include "config/key_check.h"

namespace olb::config {

bool has_control_character(std::string_view key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // U+0080..U+009F are the two bytes C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < key.size()) {
            const auto next = static_cast<unsigned char>(key[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> key_problem(std::string_view name, std::string_view setting,
                                       std::string_view key) {
    if (!has_control_character(key)) {
        return std::nullopt;
    }
    return "The " + std::string(name) + " (" + std::string(setting) +
           ") contains a control character (such as a line break); set it again with "
           "'olb-runner config'.";
}

}  // namespace olb::config
