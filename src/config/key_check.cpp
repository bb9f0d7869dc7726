/*
 * Looks for a control character in an API key and words the refusal, which names the key's source
 * and leaves out the key. The overload that takes a configuration finds the key and its name, has
 * key_origin work out the source, and passes these to the other overload, which scans the key. No
 * state is kept between calls.
 */
#include "config/key_check.h"

#include "config/backend_catalogue.h"

namespace olb::config {
namespace {

constexpr const char* WHITE_SPACE = " \t\n\r\f\v";

// How the user knows the key of `backend` ("" for the platform); empty for
// a backend that takes none.
std::string key_name(std::string_view backend) {
    if (backend.empty()) {
        return "Platform API key";
    }
    const BackendInfo* info = find_backend_info(backend);
    return info != nullptr && !info->local ? std::string(info->display_name) + " API key" : "";
}

}  // namespace

bool has_control_character(std::string_view key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without the cast and
        // count as below 0x20.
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

std::string trimmed_key(std::string_view key) {
    const auto first = key.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    // Some other character exists by now, so `last` is found and is not before `first`: " a\n"
    // gives 1 for both and a length of 1.
    const auto last = key.find_last_not_of(WHITE_SPACE);
    return std::string(key.substr(first, last - first + 1));
}

KeyOrigin key_origin(const Config& config, std::string_view backend) {
    KeyOrigin origin;
    origin.setting =
        backend.empty() ? "platform.api_key" : "backends." + std::string(backend) + ".api_key";
    origin.variable = config.key_variable(backend);
    return origin;
}

std::optional<std::string> key_problem(std::string_view name, const KeyOrigin& origin,
                                       std::string_view key) {
    if (!has_control_character(key)) {
        return std::nullopt;
    }
    const std::string problem = " contains a control character (such as a line break); set ";
    if (origin.variable) {
        return "The " + std::string(name) + " (environment variable " + *origin.variable + ")" +
               problem + *origin.variable + " again without it.";
    }
    return "The " + std::string(name) + " (" + origin.setting + ")" + problem +
           "it again with 'olb-runner config'.";
}

std::optional<std::string> key_problem(const Config& config, std::string_view backend) {
    // A local backend and a name missing from the table both give an empty name, which ends the
    // check before a key is looked up.
    const std::string name = key_name(backend);
    if (name.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> key =
        backend.empty() ? config.platform.api_key
                        : config.get_backend_config(std::string(backend)).api_key;
    if (!key) {
        return std::nullopt;
    }
    // A line break at the end of a backend key is trimmed off and gives no message; the same one
    // in the platform key is reported.
    return key_problem(name, key_origin(config, backend),
                       backend.empty() ? *key : trimmed_key(*key));
}

}  // namespace olb::config
