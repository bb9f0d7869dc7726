#pragma once
// The viewer's process-wide state: the last user-info object with the key it
// was fetched with, the user-info lookup under way, and the question-text
// map. Created empty when first used, kept for the life of the process (a
// second server in the same process finds it as it was). Requests run on
// threads of their own, so every field is read and written under `mutex`,
// and nobody holds it while waiting on the network.
#include <condition_variable>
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
    nlohmann::ordered_json answer;  // the object the lookup gave (the default on failure)
};

struct ViewerState {
    std::mutex mutex;
    // Signalled when a user-info lookup ends.
    std::condition_variable lookup_ended;

    // The last user-info object, or absent.
    std::optional<nlohmann::ordered_json> user_info_cache;
    // The key `user_info_cache` was fetched with; absent for the default object.
    std::optional<std::string> cached_api_key;
    // The user-info lookup under way, if any.
    std::shared_ptr<UserInfoLookup> lookup;
    // Question id (text form) to question text, for every version; only grows.
    std::unordered_map<std::string, std::string> questions_cache;
};

ViewerState& viewer_state();

// Empties the state (tests start from a fresh process state with it). Not
// to be called while a request runs.
void reset_viewer_state();

}  // namespace olb::viewer
