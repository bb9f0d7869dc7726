#pragma once
// The viewer's process-wide state: the last user-info object with the key it
// was fetched with, the last failed lookup, the user-info lookup under way,
// and the question-text map. Created empty when first used, kept for the
// life of the process (a second server in the same process finds it as it
// was). Requests run on threads of their own, so every field is read and
// written under `mutex`, and nobody holds it while waiting on the network.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace olb::viewer {

// One user-info request to the platform. Requests that need the user info
// while it runs wait for its answer instead of asking again.
struct UserInfoLookup {
    std::optional<std::string> api_key;  // the key it asks with
    bool done = false;
    // The object the lookup gave; absent when it gave none (the default).
    std::optional<nlohmann::ordered_json> answer;
};

// The user-info request (key, platform address): the object, or nothing
// when the platform gave none.
using UserInfoFetch = std::function<std::optional<nlohmann::ordered_json>(
    const std::string& api_key, const std::optional<std::string>& base_url)>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct ViewerState {
    ViewerState();  // empty, asking the platform, on the steady clock

    std::mutex mutex;
    // Signalled when a user-info lookup ends.
    std::condition_variable lookup_ended;

    // The last user-info object, or absent.
    std::optional<nlohmann::ordered_json> user_info_cache;
    // The key `user_info_cache` was fetched with; absent for the default object.
    std::optional<std::string> cached_api_key;
    // The key whose lookup failed last, and when; absent after a success.
    std::optional<std::string> failed_api_key;
    std::chrono::steady_clock::time_point failed_at;
    // The user-info lookup under way, if any.
    std::shared_ptr<UserInfoLookup> lookup;
    // Question id (text form) to question text, for every version; only grows.
    std::unordered_map<std::string, std::string> questions_cache;

    // How the lookup asks the platform and tells the time: the platform
    // client and the steady clock; tests put their own in.
    UserInfoFetch fetch_user_info;
    SteadyClock now;
};

ViewerState& viewer_state();

// Empties the state and puts the platform client and the steady clock back
// (tests start from a fresh process state with it). Not to be called while
// a request runs.
void reset_viewer_state();

}  // namespace olb::viewer
