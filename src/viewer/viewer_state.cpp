/*
 * Holds the one viewer state the process shares, built on first use, and returns it to its
 * starting condition; construction and reset install the platform lookup and steady clock through
 * the same helper.
 */
#include "viewer/viewer_state.h"

#include "platform/platform_client.h"

namespace olb::viewer {
namespace {

std::optional<nlohmann::ordered_json> ask_platform(const std::string& api_key,
                                                   const std::optional<std::string>& base_url) {
    return platform::get_user_info_sync(api_key, base_url);
}

void set_defaults(ViewerState& state) {
    state.fetch_user_info = ask_platform;
    state.now = [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

ViewerState::ViewerState() {
    set_defaults(*this);
}

ViewerState& viewer_state() {
    static ViewerState state;
    return state;
}

void reset_viewer_state() {
    ViewerState& state = viewer_state();
    // Held to the end, so code taking this mutex never sees some caches cleared and others still
    // filled.
    const std::lock_guard lock(state.mutex);
    state.user_info_cache.reset();
    state.cached_api_key.reset();
    state.failed_api_key.reset();
    state.lookup.reset();
    state.questions_cache.clear();
    // Puts back both callables too, in case either was replaced since construction.
    set_defaults(state);
}

}  // namespace olb::viewer
