#include "viewer/viewer_state.h"

namespace olb::viewer {

ViewerState& viewer_state() {
    static ViewerState state;
    return state;
}

void reset_viewer_state() {
    viewer_state() = ViewerState{};
}

}  // namespace olb::viewer
