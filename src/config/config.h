#pragma once
// The configuration: a plain value tree loaded from `config.json` in the
// configuration directory. Loading never fails because of the file's
// content: a missing, unreadable, malformed or invalid file gives the
// defaults. Saving writes the whole tree (owner-only permissions on POSIX)
// and throws std::runtime_error when the file cannot be written.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace olb::config {

inline constexpr const char* DEFAULT_BACKEND = "openrouter";
inline constexpr const char* DEFAULT_JUDGE_MODEL = "openai/gpt-oss-20b";

struct BackendConfig {
    std::optional<std::string> api_key;
    std::optional<std::string> base_url;
};

struct PlatformConfig {
    std::string url;  // defaults to util::PLATFORM_API_URL
    std::optional<std::string> api_key;
    PlatformConfig();
};

struct DefaultsConfig {
    std::string backend = DEFAULT_BACKEND;
    std::optional<std::string> judge_backend;
    std::string judge_model = DEFAULT_JUDGE_MODEL;
};

struct Config {
    // Backend entries in the order they were first added.
    std::vector<std::pair<std::string, BackendConfig>> backends;
    DefaultsConfig defaults;
    PlatformConfig platform;

    static Config load();
    void save() const;

    // The stored entry, or an empty one (not added to `backends`).
    BackendConfig get_backend_config(const std::string& name) const;
    // Replaces the entry (no merging) and saves at once.
    void set_backend_config(const std::string& name, const BackendConfig& backend);

    // Parses the file's text; nullopt when it is not valid JSON of this model.
    static std::optional<Config> parse(std::string_view text);
    // The file's text as `save` writes it.
    std::string to_json_text() const;
};

Config load_config();

// True when a key is present, non-empty and not white space only.
bool key_configured(const std::optional<std::string>& key);
// True for the backends that need an API key: openrouter, openai, anthropic.
bool is_cloud_backend(std::string_view name);

}  // namespace olb::config
