#pragma once
// The configuration: a plain value tree loaded from `config.json` in the
// configuration directory. Loading never fails because of the file's
// content: a missing, unreadable, malformed or invalid file gives the
// defaults; for a file that exists (one that is not a regular file is never
// opened) `ignored` then names it and why, and saving never replaces it:
// `save` looks at the file again and, when it still cannot be loaded,
// renames it to "config.json.unreadable-YYYYMMDD-HHMMSS" beside it (never
// over an existing name) and says so in one yellow line on standard error.
// Saving writes the whole tree (owner-only permissions on POSIX) and
// throws std::runtime_error when the file cannot be written or kept aside.
//
// Keys from the environment: when the file holds no key for a service,
// `load` takes it from OLB_PLATFORM_API_KEY or the key variable of the
// cloud backend (config/backend_catalogue.h: OPENROUTER_API_KEY,
// OPENAI_API_KEY, ANTHROPIC_API_KEY), so it counts as configured wherever
// a key is checked. Such a key is never written to the file: saving writes
// what the file held for it, unless the key was changed since.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/backend_catalogue.h"

namespace olb::config {

inline constexpr const char* DEFAULT_BACKEND = "openrouter";
inline constexpr const char* DEFAULT_JUDGE_MODEL = "openai/gpt-oss-20b";

// The run settings of `defaults`: their defaults and the whole numbers
// they accept (the same bounds as the `test` options).
inline constexpr int DEFAULT_CONCURRENCY = 1;
inline constexpr int MAX_CONCURRENCY = 64;
inline constexpr int DEFAULT_RETRIES = 0;
inline constexpr int MAX_RETRIES = 10;
inline constexpr int DEFAULT_MAX_CONSECUTIVE_ERRORS = 5;
inline constexpr int MAX_CONSECUTIVE_ERRORS = 1000;

// One run setting: its key under `defaults`, its bounds and its default.
struct RunSettingRange {
    const char* key;
    int lowest;
    int highest;
    int fallback;
};
inline constexpr RunSettingRange CONCURRENCY_RANGE = {"concurrency", 1, MAX_CONCURRENCY,
                                                      DEFAULT_CONCURRENCY};
inline constexpr RunSettingRange RETRIES_RANGE = {"retries", 0, MAX_RETRIES, DEFAULT_RETRIES};
inline constexpr RunSettingRange MAX_CONSECUTIVE_ERRORS_RANGE = {
    "max_consecutive_errors", 0, MAX_CONSECUTIVE_ERRORS, DEFAULT_MAX_CONSECUTIVE_ERRORS};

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
    // Questions in flight at once, further attempts of a call that failed
    // for a passing reason, failed questions in a row that stop a run (0:
    // never). Written only when they differ from their defaults.
    int concurrency = DEFAULT_CONCURRENCY;
    int retries = DEFAULT_RETRIES;
    int max_consecutive_errors = DEFAULT_MAX_CONSECUTIVE_ERRORS;
};

// A key taken from the environment because the configuration holds none.
struct EnvironmentKey {
    std::string service;   // "Platform API", "OpenRouter", "OpenAI", "Anthropic"
    std::string variable;  // "OPENAI_API_KEY"
    std::string backend;   // the backend it belongs to; empty for the platform
};

struct Config {
    // Backend entries in the order they were first added.
    std::vector<std::pair<std::string, BackendConfig>> backends;
    DefaultsConfig defaults;
    PlatformConfig platform;

    // Keys taken from the environment by `load`, with what the file held.
    struct KeyFromEnvironment {
        EnvironmentKey key;
        std::string value;
        std::optional<std::string> stored;
        bool had_entry = true;  // the backend had an entry in the file
    };
    std::vector<KeyFromEnvironment> keys_from_environment;

    // Settings of the file that were ignored on loading (a run setting that
    // is not a whole number in its range), one message each:
    // "Ignoring defaults.concurrency in config.json: expected a whole number
    // from 1 to 64."; or the one message for a file that could not be
    // loaded at all: "Ignoring {path}: {reason}; using the defaults." The
    // front ends show them as warnings.
    std::vector<std::string> ignored;

    static Config load();
    void save() const;

    // Takes the keys the configuration lacks from the environment.
    void apply_environment_keys();
    // The keys in use that came from the environment: the platform's, then
    // the backends' in table order.
    std::vector<EnvironmentKey> environment_keys() const;
    // The variable that gave the key of `backend` ("" for the platform) if
    // the key in use came from the environment.
    std::optional<std::string> key_variable(std::string_view backend) const;

    // The stored entry, or an empty one (not added to `backends`).
    BackendConfig get_backend_config(const std::string& name) const;
    // Replaces the entry (no merging) and saves at once.
    void set_backend_config(const std::string& name, const BackendConfig& backend);

    // Parses the file's text; nullopt when it is not valid JSON of this
    // model, with the reason in `problem` when given ("it is not JSON
    // (unexpected '}' at line 5, column 3)", "defaults.backend is null,
    // not text").
    static std::optional<Config> parse(std::string_view text, std::string* problem = nullptr);
    // The file's text as `save` writes it.
    std::string to_json_text() const;
};

Config load_config();

// True when a key is present, non-empty and not white space only: the one
// rule for whether a cloud backend's key is set, wherever it is decided
// (checks, menus, the factory). The Platform API key counts when non-empty.
bool key_configured(const std::optional<std::string>& key);

// The server address of a backend: its entry's base_url when set, else a
// local backend's default address; "" for a cloud backend without one.
std::string backend_url(const Config& config, std::string_view backend);

}  // namespace olb::config
