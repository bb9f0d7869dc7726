#pragma once
// The viewer's process-wide state: the last user-info object with the key it
// was fetched with, and the question-text map. Created empty when first
// used, kept for the life of the process (a second server in the same
// process finds it as it was), touched only by the serving thread.
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace olb::viewer {

struct ViewerState {
    // The last user-info object, or absent.
    std::optional<nlohmann::ordered_json> user_info_cache;
    // The key `user_info_cache` was fetched with; absent for the default object.
    std::optional<std::string> cached_api_key;
    // Question id (text form) to question text, for every version; only grows.
    std::unordered_map<std::string, std::string> questions_cache;
};

ViewerState& viewer_state();

// Empties the state (tests start from a fresh process state with it).
void reset_viewer_state();

}  // namespace olb::viewer
