#pragma once
// API keys travel in HTTP header lines, where a line break would start a
// header of the key's choosing. A key holding a control character is
// refused with a message that names where the key came from (its setting
// in config.json, or the environment variable that gave it) and never shows
// the key. Never throws.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace olb::config {

// True when `key` holds a control character: U+0000 to U+001F, U+007F, or
// U+0080 to U+009F written in UTF-8.
bool has_control_character(std::string_view key);

// A backend key as it is sent: without surrounding white space.
std::string trimmed_key(std::string_view key);

// Where a key in use came from.
struct KeyOrigin {
    std::string setting;                  // in config.json: "platform.api_key"
    std::optional<std::string> variable;  // the environment variable that gave it, if one did
};

// The origin of the key `config` holds for `backend` ("" for the platform).
KeyOrigin key_origin(const Config& config, std::string_view backend);

// The message for a key that holds a control character, such as "The
// Platform API key (platform.api_key) contains a control character (such as
// a line break); set it again with 'olb-runner config'." or, for a key from
// the environment, "The OpenAI API key (environment variable
// OPENAI_API_KEY) contains a control character (such as a line break); set
// OPENAI_API_KEY again without it."; absent for a clean key. `name` is how
// the user knows the key ("Platform API key").
std::optional<std::string> key_problem(std::string_view name, const KeyOrigin& origin,
                                       std::string_view key);

// The same for the key `config` holds for `backend` ("" for the platform),
// checked as it would be sent: the Platform API key as it stands, a cloud
// backend's key trimmed. Absent when the key is clean or missing, and for
// backends that take no key.
std::optional<std::string> key_problem(const Config& config, std::string_view backend);

}  // namespace olb::config
