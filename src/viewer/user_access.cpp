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
    config::Config cfg;
    try {
        cfg = config::load_config();
    } catch (...) {
        // Unreadable configuration: the default this time.
        const std::lock_guard lock(state.mutex);
        cache_default(state);
        return *state.user_info_cache;
    }
    std::optional<std::string> key = cfg.platform.api_key;
    if (key && key->empty()) {
        key.reset();
    }

    std::unique_lock lock(state.mutex);
    if (force_refresh) {
        state.user_info_cache.reset();
        state.cached_api_key.reset();
    }
    while (true) {
        if (state.user_info_cache && state.cached_api_key != key) {
            state.user_info_cache.reset();
            state.cached_api_key.reset();
        }
        if (state.user_info_cache) {
            return *state.user_info_cache;
        }
        if (!key) {
            cache_default(state);
            return *state.user_info_cache;
        }
        if (!state.lookup) {
            break;
        }
        // Another request is asking the platform: its answer serves this
        // request too, when it was asked with the same key.
        const std::shared_ptr<UserInfoLookup> running = state.lookup;
        state.lookup_ended.wait(lock, [&] { return running->done; });
        if (running->api_key == key) {
            return running->answer;
        }
    }

    auto lookup = std::make_shared<UserInfoLookup>();
    lookup->api_key = key;
    state.lookup = lookup;
    lock.unlock();
    std::optional<nlohmann::ordered_json> info;
    try {
        info = platform::get_user_info_sync(key, cfg.platform.url);
    } catch (...) {
        // Unreachable platform, bad answer, Ctrl+C (the serving loop sees
        // the flag itself): the default this time.
    }
    lock.lock();
    if (info && info->is_object() && !info->empty()) {
        state.user_info_cache = std::move(*info);
        state.cached_api_key = key;
    } else {
        cache_default(state);
    }
    lookup->answer = *state.user_info_cache;
    lookup->done = true;
    if (state.lookup == lookup) {
        state.lookup.reset();
    }
    state.lookup_ended.notify_all();
    return lookup->answer;
}

}  // namespace olb::viewer
