/*
 * Loads, completes and saves the user's configuration. The file is parsed into a Config, or
 * defaults are used when it is missing or invalid; then keys from environment variables fill the
 * places where no key is stored. Each such key is recorded together with the value it displaced,
 * and to_json_text uses that record to write the file without it. Reading and saving judge the
 * file by the same function, so a file that load would ignore is moved aside by save before a new
 * one is written.
 */
#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "config/backend_catalogue.h"
#include "config/paths.h"
#include "os/environment.h"
#include "term/console.h"
#include "util/endpoints.h"
#include "util/files.h"
#include "util/json_read.h"
#include "util/json_write.h"
#include "util/time_format.h"
#include "util/utf8.h"

namespace olb::config {
namespace {

using nlohmann::ordered_json;

// Reads the file's tree; any wrong type makes the whole file invalid.
// `problem` names the member: "defaults.backend is null, not text".
struct Invalid {
    // Has no base class, so a handler for std::exception does not catch it; Config::parse does,
    // and it goes no further.
    std::string problem;
};

// How a value of the file is named in a message: "a number", "null".
std::string json_kind(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null:
            return "null";
        case ordered_json::value_t::boolean:
            return "true or false";
        case ordered_json::value_t::string:
            return "text";
        case ordered_json::value_t::array:
            return "a list";
        case ordered_json::value_t::object:
            return "an object";
        // Signed, unsigned and floating-point values are separate types in the library but one
        // kind to the reader of the message.
        default:
            return "a number";
    }
}

[[noreturn]] void invalid(const std::string& where, const ordered_json& value,
                          std::string_view expected) {
    // With where "backends.openai.api_key", the value 5 and "text or null" this gives
    // "backends.openai.api_key is a number, not text or null".
    throw Invalid{where + " is " + json_kind(value) + ", not " + std::string(expected)};
}

// Treats a missing member and null alike, as not set; an empty string is a value and is kept.
std::optional<std::string> optional_text(const ordered_json& object, const std::string& where,
                                         const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        invalid(where + "." + key, *it, "text or null");
    }
    return it->get<std::string>();
}

// Writes to target only when the text is there, so the default that the caller's Config was made
// with survives a missing key. Unlike optional_text it refuses null.
void required_text(const ordered_json& object, const std::string& where, const char* key,
                   std::string& target) {
    auto it = object.find(key);
    if (it == object.end()) {
        return;  // missing keys take their defaults
    }
    if (!it->is_string()) {
        invalid(where + "." + key, *it, "text");  // null or another type
    }
    target = it->get<std::string>();
}

// A missing section gives nullptr and is skipped by the caller, but a section that is null or a
// list makes the file invalid. The pointer refers into object and lives only as long as it.
const ordered_json* object_member(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return nullptr;
    }
    if (!it->is_object()) {
        invalid(key, *it, "an object");
    }
    return &*it;
}

// A run setting: a JSON integer within its bounds, else its default and a
// message naming it (the rest of the file still loads).
void run_setting(const ordered_json& object, const RunSettingRange& range, int& target,
                 std::vector<std::string>& ignored) {
    auto it = object.find(range.key);
    if (it == object.end()) {
        return;
    }
    // A JSON integer only: 8.0, "8", true and null are refused. Positive
    // integers are read as unsigned, negative ones as signed.
    std::optional<long long> number;
    // Comes first because is_number_integer is also true for unsigned values. The comparison is
    // made before the cast, since a number above the signed range would come out negative; one
    // that is too high leaves number empty. The bound must not be negative itself, or its own cast
    // would make it huge.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(range.highest)) {
            number = static_cast<long long>(value);
        }
    } else if (it->is_number_integer()) {
        number = it->get<std::int64_t>();
    }
    // Checks both bounds again because a signed value has met neither of them yet.
    if (number && *number >= range.lowest && *number <= range.highest) {
        target = static_cast<int>(*number);
        return;
    }
    // Reached by every refused value, whether of the wrong type or out of range; target keeps its
    // default and parsing goes on.
    ignored.push_back(std::string("Ignoring defaults.") + range.key +
                      " in config.json: expected a whole number from " +
                      std::to_string(range.lowest) + " to " + std::to_string(range.highest) + ".");
}

ordered_json text_or_null(const std::optional<std::string>& value) {
    // Both branches are spelled out as JSON values because the two need a common type. Empty text
    // is written as "", not as null.
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The views point at literals and at the constant catalogue, so they stay valid after the list is
// gone.
struct EnvironmentSource {
    std::string_view service;
    std::string_view variable;
    std::string_view backend;  // "" for the platform
};

// The platform's key variable, then each cloud backend's in table order.
std::vector<EnvironmentSource> environment_sources() {
    std::vector<EnvironmentSource> sources = {{"Platform API", "OLB_PLATFORM_API_KEY", ""}};
    for (const BackendInfo& backend : BACKENDS) {
        // Local rows have no key variable and drop out, which leaves the platform, OpenRouter,
        // OpenAI and Anthropic.
        if (!backend.key_variable.empty()) {
            sources.push_back({backend.display_name, backend.key_variable, backend.name});
        }
    }
    return sources;
}

// The pointer refers into the vector: adding or erasing an entry may leave it dangling, so look
// the entry up again after such a change.
BackendConfig* find_backend(std::vector<std::pair<std::string, BackendConfig>>& backends,
                            std::string_view name) {
    for (auto& [key, entry] : backends) {
        if (key == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// Sets the address up front, so that a file without platform.url keeps the usual one.
PlatformConfig::PlatformConfig() : url(util::PLATFORM_API_URL) {}

// Fills a local Config and returns it only when the whole tree has been read, so a caller never
// gets half a file. The first wrong type ends the reading and is the one reported, with backends
// read before defaults and platform; run settings are the exception and only add to ignored. The
// reason goes to problem when that is not null.
std::optional<Config> Config::parse(std::string_view text, std::string* problem) {
    // Text the JSON reader refuses (nested too deep included) is invalid. A
    // number beyond a double's range is a value (which a run setting
    // refuses on its own), and a syntax error is placed by line and column.
    constexpr util::JsonReadOptions OPTIONS = {
        .exact_integer_member = {}, .out_of_range_as_infinity = true, .lines_and_columns = true};
    ordered_json root;
    try {
        root = util::read_json<ordered_json>(util::repair_utf8(text), OPTIONS);
    } catch (const util::JsonReadError& error) {
        if (problem != nullptr) {
            *problem = std::string("it is ") + error.what();
        }
        return std::nullopt;
    }
    if (!root.is_object()) {
        if (problem != nullptr) {
            *problem = "it is " + json_kind(root) + ", not a JSON object";
        }
        return std::nullopt;
    }
    try {
        Config config;
        if (const auto* backends = object_member(root, "backends")) {
            // The names are not checked against the catalogue: an entry for an unknown service is
            // loaded and written back on saving. A missing key or address in an entry is the same
            // as null.
            for (const auto& [name, entry] : backends->items()) {
                const std::string where = "backends." + name;
                if (!entry.is_object()) {
                    invalid(where, entry, "an object");
                }
                config.backends.emplace_back(
                    name, BackendConfig{optional_text(entry, where, "api_key"),
                                        optional_text(entry, where, "base_url")});
            }
        }
        if (const auto* defaults = object_member(root, "defaults")) {
            required_text(*defaults, "defaults", "backend", config.defaults.backend);
            config.defaults.judge_backend = optional_text(*defaults, "defaults", "judge_backend");
            required_text(*defaults, "defaults", "judge_model", config.defaults.judge_model);
            run_setting(*defaults, CONCURRENCY_RANGE, config.defaults.concurrency, config.ignored);
            run_setting(*defaults, RETRIES_RANGE, config.defaults.retries, config.ignored);
            run_setting(*defaults, MAX_CONSECUTIVE_ERRORS_RANGE,
                        config.defaults.max_consecutive_errors, config.ignored);
        }
        if (const auto* platform = object_member(root, "platform")) {
            required_text(*platform, "platform", "url", config.platform.url);
            config.platform.api_key = optional_text(*platform, "platform", "api_key");
        }
        return config;
    } catch (const Invalid& error) {
        if (problem != nullptr) {
            *problem = error.problem;
        }
        return std::nullopt;
    }
}

namespace {

// What the configuration file holds: nothing (no file), a configuration,
// or why it cannot be loaded ("it is a FIFO, not a regular file", "it is
// not JSON (unexpected '}' at line 5, column 3)", "defaults.backend is
// null, not text").
struct ConfigFile {
    std::optional<Config> config;
    // Set only when something is at the path but cannot be used. load turns it into a warning, and
    // save takes it as the sign to move the file away.
    std::optional<std::string> problem;
};

ConfigFile read_config_file(const std::filesystem::path& path) {
    util::RegularFileRead file = util::read_regular_file(path);
    switch (file.state) {
        case util::RegularFileRead::State::Missing:
            // Both members stay empty, so a first start gives the defaults without a warning and
            // save has nothing to move.
            return {};
        case util::RegularFileRead::State::NotRegular:
        case util::RegularFileRead::State::Unreadable:
            return {std::nullopt, std::move(file.problem)};
        case util::RegularFileRead::State::Read:
            break;
    }
    std::string problem;
    std::optional<Config> config = Config::parse(file.content, &problem);
    if (!config) {
        return {std::nullopt, std::move(problem)};
    }
    return {std::move(config), std::nullopt};
}

}  // namespace

// The steps have an order: the file is read first, so that the keys stored in it are known when
// the environment's are offered. This also runs after a failed read, so keys from the environment
// work even with a broken file.
Config Config::load() {
    const auto path = get_config_path();
    ConfigFile file = read_config_file(path);
    Config config = file.config ? std::move(*file.config) : Config{};
    if (file.problem) {
        // Put in front of the other messages, as it concerns the whole file.
        config.ignored.insert(config.ignored.begin(), "Ignoring " + path.string() + ": " +
                                                          *file.problem + "; using the defaults.");
    }
    config.apply_environment_keys();
    return config;
}

// A stored key wins over the environment, and an environment key is used only where none is
// configured. Running this a second time changes nothing, because the places filled the first time
// then count as configured.
void Config::apply_environment_keys() {
    for (const EnvironmentSource& source : environment_sources()) {
        const std::optional<std::string> value =
            os::environment_variable(std::string(source.variable));
        // A variable that is set but blank is treated like one that is not set.
        if (!value || !key_configured(*value)) {
            continue;
        }
        const std::string backend(source.backend);
        KeyFromEnvironment taken;
        taken.key = {std::string(source.service), std::string(source.variable), backend};
        taken.value = *value;
        if (backend.empty()) {
            if (key_configured(platform.api_key)) {
                continue;
            }
            // What was there may be null or blank text; it is remembered exactly, so that saving
            // can put it back.
            taken.stored = platform.api_key;
            platform.api_key = taken.value;
        } else {
            BackendConfig* entry = find_backend(backends, backend);
            if (entry != nullptr && key_configured(entry->api_key)) {
                continue;
            }
            // Must be noted before the entry is added below, or it would be true for every backend
            // and saving could not tell which entries exist only for an environment key.
            taken.had_entry = entry != nullptr;
            if (entry == nullptr) {
                backends.emplace_back(backend, BackendConfig{});
                // Taken from the vector after the insertion, which may have moved the entries.
                entry = &backends.back().second;
            }
            taken.stored = entry->api_key;
            entry->api_key = taken.value;
        }
        keys_from_environment.push_back(std::move(taken));
    }
}

// Lists only the keys still in use: one that has been replaced since loading is left out.
std::vector<EnvironmentKey> Config::environment_keys() const {
    std::vector<EnvironmentKey> keys;
    for (const KeyFromEnvironment& taken : keys_from_environment) {
        if (key_variable(taken.key.backend)) {
            keys.push_back(taken.key);
        }
    }
    return keys;
}

// Decides by comparing values: the key counts as the environment's while the current one equals
// what was taken. If "A" was taken and the user then stores "B", the result is nullopt and "B" is
// saved like any other key; storing "A" again still counts as the environment's. An empty backend
// name means the platform.
std::optional<std::string> Config::key_variable(std::string_view backend) const {
    for (const KeyFromEnvironment& taken : keys_from_environment) {
        if (taken.key.backend != backend) {
            continue;
        }
        const std::optional<std::string> current =
            backend.empty() ? platform.api_key : get_backend_config(taken.key.backend).api_key;
        if (current == taken.value) {
            return taken.key.variable;
        }
    }
    return std::nullopt;
}

Config load_config() {
    return Config::load();
}

std::string Config::to_json_text() const {
    // A key from the environment is written as the file held it.
    if (!keys_from_environment.empty()) {
        // Works on a copy, so this configuration goes on using its environment keys after it has
        // been saved.
        Config stored = *this;
        // Emptied so that the call at the end of this block writes the copy directly instead of
        // entering the block again.
        stored.keys_from_environment.clear();
        for (const KeyFromEnvironment& taken : keys_from_environment) {
            // A key changed since loading belongs to the user and is written as it is.
            if (!key_variable(taken.key.backend)) {
                continue;
            }
            if (taken.key.backend.empty()) {
                stored.platform.api_key = taken.stored;
                continue;
            }
            BackendConfig* entry = find_backend(stored.backends, taken.key.backend);
            // The entry must exist here: key_variable has just found a key with this value under
            // the same name, and both searches take the first match.
            entry->api_key = taken.stored;
            // An entry made only to hold the environment's key is removed, so that the file gains
            // no empty row. If an address has been set in the meantime, the entry stays, with the
            // key as it was. The erasing invalidates entry, which is not used after it.
            if (!taken.had_entry && !entry->base_url) {
                std::erase_if(stored.backends,
                              [&](const auto& each) { return each.first == taken.key.backend; });
            }
        }
        return stored.to_json_text();
    }
    ordered_json backends_json = ordered_json::object();
    for (const auto& [name, entry] : backends) {
        backends_json[name] = ordered_json{{"api_key", text_or_null(entry.api_key)},
                                           {"base_url", text_or_null(entry.base_url)}};
    }
    ordered_json root = ordered_json::object();
    root["backends"] = std::move(backends_json);
    root["defaults"] = ordered_json{{"backend", defaults.backend},
                                    {"judge_backend", text_or_null(defaults.judge_backend)},
                                    {"judge_model", defaults.judge_model}};
    // The run settings only when set, so a file that never had them is
    // written as before.
    const std::pair<const RunSettingRange&, int> run_settings[] = {
        {CONCURRENCY_RANGE, defaults.concurrency},
        {RETRIES_RANGE, defaults.retries},
        {MAX_CONSECUTIVE_ERRORS_RANGE, defaults.max_consecutive_errors}};
    for (const auto& [range, value] : run_settings) {
        // Set means different from the fallback: a setting changed back to it disappears from the
        // file at the next save.
        if (value != range.fallback) {
            root["defaults"][range.key] = value;
        }
    }
    root["platform"] =
        ordered_json{{"url", platform.url}, {"api_key", text_or_null(platform.api_key)}};
    return util::to_pretty_json(root, false);
}

void Config::save() const {
    const auto path = get_config_path();
    // A file that cannot be loaded (now: another program may have mended
    // or broken it since this configuration was loaded) is never replaced:
    // it holds what the user wrote, keys and addresses included.
    if (read_config_file(path).problem) {
        // Comes before the write, so if the move throws, the file at the path has not been
        // replaced.
        const std::filesystem::path aside =
            util::move_aside(path, ".unreadable-" + util::format_file_stamp(util::now_local()));
        term::Console::err().print("[yellow]Kept the configuration that could not be loaded as " +
                                   term::escape(aside.string()) + ".[/]");
    }
    // Created 0600 from the first byte: the file holds API keys.
    util::write_file_atomic(path, to_json_text(), 0600);
}

// Returns a copy, so changes to it take effect only through set_backend_config. An unknown name
// gives an entry with neither key nor address, the same as one where nothing is set.
BackendConfig Config::get_backend_config(const std::string& name) const {
    for (const auto& [key, entry] : backends) {
        if (key == name) {
            return entry;
        }
    }
    return BackendConfig{};
}

// Replaces the whole entry and saves at once. To change one member, start from get_backend_config,
// or the other is lost. An environment key passed back unchanged this way still does not reach the
// file, because to_json_text recognises it by its value.
void Config::set_backend_config(const std::string& name, const BackendConfig& backend) {
    auto it = std::find_if(backends.begin(), backends.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it != backends.end()) {
        it->second = backend;
    } else {
        backends.emplace_back(name, backend);
    }
    save();
}

bool key_configured(const std::optional<std::string>& key) {
    // No key, an empty one and one of spaces or line breaks alone all count as not configured. The
    // parameter is unsigned char because std::isspace is undefined for negative values, which a
    // plain char may hold.
    return key &&
           std::any_of(key->begin(), key->end(), [](unsigned char c) { return !std::isspace(c); });
}

// The configured address wins; without one, a local backend gets its default from the catalogue. A
// cloud or unknown backend gives empty text: "ollama" falls back to its default address, "openai"
// to "".
std::string backend_url(const Config& config, std::string_view backend) {
    const std::optional<std::string> url = config.get_backend_config(std::string(backend)).base_url;
    if (url && !url->empty()) {
        return *url;
    }
    const BackendInfo* info = find_backend_info(backend);
    return info != nullptr && info->local ? std::string(info->address) : std::string();
}

}  // namespace olb::config
