#include "viewer/user_access.h"

#include "config/config.h"
#include "platform/platform_client.h"
#include "viewer/viewer_state.h"

namespace olb::viewer {
namespace {

bool is_true(const nlohmann::ordered_json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

void cache_default(ViewerState& state) {
    state.user_info_cache = default_user_info();
    state.cached_api_key.reset();
}

}  // namespace

nlohmann::ordered_json default_user_info() {
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["role"] = nullptr;
    info["is_admin"] = false;
    info["is_benchmark_developer"] = false;
    info["is_moderator"] = false;
    return info;
}

bool has_elevated_access(const nlohmann::ordered_json& user_info) {
    return user_info.is_object() &&
           (is_true(user_info, "is_admin") || is_true(user_info, "is_benchmark_developer"));
}

nlohmann::ordered_json load_user_info(bool force_refresh) {
    ViewerState& state = viewer_state();
    try {
        const config::Config cfg = config::load_config();
        std::optional<std::string> key = cfg.platform.api_key;
        if (key && key->empty()) {
            key.reset();
        }
        if (force_refresh) {
            state.user_info_cache.reset();
            state.cached_api_key.reset();
        }
        if (state.user_info_cache && state.cached_api_key != key) {
            state.user_info_cache.reset();
            state.cached_api_key.reset();
        }
        if (!state.user_info_cache) {
            if (!key) {
                cache_default(state);
            } else {
                auto info = platform::get_user_info_sync(key, cfg.platform.url);
                if (info && info->is_object() && !info->empty()) {
                    state.user_info_cache = std::move(*info);
                    state.cached_api_key = key;
                } else {
                    cache_default(state);
                }
            }
        }
    } catch (...) {
        // Unreachable platform, bad answer, unreadable configuration, Ctrl+C
        // (the serving loop sees the flag itself): use the default this time.
        cache_default(state);
    }
    return *state.user_info_cache;
}

}  // namespace olb::viewer
