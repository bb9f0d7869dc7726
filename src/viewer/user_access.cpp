#include "viewer/user_access.h"

#include "config/config.h"
#include "util/polled_wait.h"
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

// True when the lookup with `key` failed less than FAILED_LOOKUP_MEMORY ago.
bool failure_remembered(const ViewerState& state, const std::string& key) {
    return state.failed_api_key == key && state.now() - state.failed_at < FAILED_LOOKUP_MEMORY;
}

// A user-info lookup from the moment it is published in the state. However
// the thread that runs it leaves (a throw included), the lookup ends: it is
// marked done, taken out of the state, and its waiters wake, with its
// answer or with none (the default).
class PublishedLookup {
  public:
    // Publishes a lookup with `key`; `lock` holds the state's mutex.
    PublishedLookup(ViewerState& state, std::unique_lock<std::mutex>& lock, const std::string& key)
        : state_(state), lock_(lock), lookup_(std::make_shared<UserInfoLookup>()) {
        lookup_->api_key = key;
        state_.lookup = lookup_;
    }
    ~PublishedLookup() {
        if (!lookup_->done) {
            if (!lock_.owns_lock()) {
                lock_.lock();
            }
            end(std::nullopt);
        }
    }
    PublishedLookup(const PublishedLookup&) = delete;
    PublishedLookup& operator=(const PublishedLookup&) = delete;

    // Ends the lookup with `answer`; with the lock held.
    void end(std::optional<nlohmann::ordered_json> answer) noexcept {
        lookup_->answer = std::move(answer);
        lookup_->done = true;
        if (state_.lookup == lookup_) {
            state_.lookup.reset();
        }
        state_.lookup_ended.notify_all();
    }

  private:
    ViewerState& state_;
    std::unique_lock<std::mutex>& lock_;
    const std::shared_ptr<UserInfoLookup> lookup_;
};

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
        if (!force_refresh && failure_remembered(state, *key)) {
            return default_user_info();
        }
        if (!state.lookup) {
            break;
        }
        // Another request is asking the platform: its answer serves this
        // request too, when it was asked with the same key.
        const std::shared_ptr<UserInfoLookup> running = state.lookup;
        const auto deadline = state.now() + LOOKUP_WAIT_LIMIT;
        const bool ended = util::polled_wait(
            state.lookup_ended, lock, [&] { return running->done; },
            [&] { return state.now() >= deadline; });
        if (!ended) {
            return default_user_info();  // not asked again: the lookup goes on
        }
        if (running->api_key == key) {
            return running->answer ? *running->answer : default_user_info();
        }
    }

    PublishedLookup lookup(state, lock, *key);
    const UserInfoFetch fetch = state.fetch_user_info;
    lock.unlock();
    std::optional<nlohmann::ordered_json> info;
    try {
        info = fetch(*key, cfg.platform.url);
    } catch (const std::exception&) {
        // A 200 answer that is not JSON, or no memory for it: no object.
    }
    lock.lock();
    if (info && info->is_object() && !info->empty()) {
        state.user_info_cache = *info;
        state.cached_api_key = key;
        state.failed_api_key.reset();
        lookup.end(std::move(info));
    } else {
        cache_default(state);
        state.failed_api_key = key;
        state.failed_at = state.now();
        lookup.end(std::nullopt);
    }
    return *state.user_info_cache;
}

}  // namespace olb::viewer
