#pragma once
// API keys travel in HTTP header lines, where a line break would start a
// header of the key's choosing. A key holding a control character is
// refused with a message that names the setting and never shows the key.
// Never throws.
#include <optional>
#include <string>
#include <string_view>

namespace olb::config {

// True when `key` holds a control character: U+0000 to U+001F, U+007F, or
// U+0080 to U+009F written in UTF-8.
bool has_control_character(std::string_view key);

// The message for a key setting that holds a control character, such as
// "The Platform API key (platform.api_key) contains a control character
// (such as a line break); set it again with 'olb-runner config'."; absent
// for a clean key. `name` is how the user knows the key ("Platform API
// key"), `setting` where it lives in config.json ("platform.api_key").
std::optional<std::string> key_problem(std::string_view name, std::string_view setting,
                                       std::string_view key);

}  // namespace olb::config
