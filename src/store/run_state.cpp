/*
 * A stored completion time settles the state; only an incomplete run has its lock checked for a
 * holder.
 */
#include "store/run_state.h"

#include "store/run_lock.h"

namespace olb::store {

RunState run_state(const std::filesystem::path& db_path, const TestRun& run) {
    if (run.completed_at) {
        return RunState::Complete;
    }
    return run_is_held(db_path, run.id) ? RunState::Running : RunState::Unfinished;
}

}  // namespace olb::store
