#pragma once
// Whether a stored run is complete, being written now, or unfinished: left
// incomplete by a process that stopped (interrupted, stopped by its failures
// or killed) and waiting to be continued. Being written means that a process
// holds the run's lock (run_is_held), so the answer stays true however the
// writer ended. Never throws.
#include <filesystem>
#include <string_view>

#include "store/results_db.h"

namespace olb::store {

enum class RunState {
    Complete,    // it has a completion time
    Running,     // incomplete, and a process holds its lock
    Unfinished,  // incomplete, and no process writes it
};

// The state of `run`, a run of the database `db_path`.
RunState run_state(const std::filesystem::path& db_path, const TestRun& run);

}  // namespace olb::store
