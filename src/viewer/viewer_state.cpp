#include "viewer/viewer_state.h"

namespace olb::viewer {

ViewerState& viewer_state() {
    static ViewerState state;
    return state;
}

void reset_viewer_state() {
    ViewerState& state = viewer_state();
    const std::lock_guard lock(state.mutex);
    state.user_info_cache.reset();
    state.cached_api_key.reset();
    state.lookup.reset();
    state.questions_cache.clear();
}

}  // namespace olb::viewer
