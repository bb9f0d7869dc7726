#pragma once
// RunSettings: everything one benchmark run needs, resolved once from what
// the user asked for (the `test` command's options or the menu's answers)
// and the configuration. Both front ends build it with
// `resolve_run_settings`; `run_benchmark` takes it as it is. Never throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config.h"
#include "run/retries.h"

namespace olb::run {

// Questions that may fail in a row before a run stops.
inline constexpr int DEFAULT_MAX_CONSECUTIVE_ERRORS = config::DEFAULT_MAX_CONSECUTIVE_ERRORS;
// The most questions in flight at once the user may ask for, and the most
// retries of one call.
inline constexpr int MAX_CONCURRENCY = config::MAX_CONCURRENCY;
inline constexpr int MAX_RETRIES = config::MAX_RETRIES;

// What the user asked for. An empty text counts as not given.
struct RunRequest {
    std::string model;
    std::optional<std::string> backend;            // absent: defaults.backend
    std::optional<std::string> benchmark_version;  // absent: the platform's current version
    std::optional<std::string> judge_model;        // absent: defaults.judge_model
    std::optional<std::string> judge_backend;      // absent: defaults.judge_backend, else automatic
    std::optional<std::string> output_path;        // export document written here
    bool resume = false;
    bool is_draft = false;
    // Absent: the configuration's `defaults` (config/config.h).
    std::optional<int> max_consecutive_errors;
    std::optional<int> concurrency;  // questions in flight at once
    std::optional<int> retries;      // further attempts of a call that failed transiently
    bool retry_errors = false;       // with `resume`: ask the failed answers again
    // With `resume`: continue this run (its model and version) rather than
    // the latest incomplete run of the model and version; never another.
    std::optional<std::int64_t> run_id;
};

struct RunSettings {
    std::string model;                             // passed to the backend unchanged
    std::string backend;                           // backend name of the model under test
    std::optional<std::string> benchmark_version;  // absent: the platform's current version
    std::string judge_model;
    std::optional<std::string> judge_backend;  // absent: the run chooses it from the keys
    config::Config config;
    std::optional<std::filesystem::path> output_path;  // export document written here
    bool resume = false;  // continue the latest incomplete run of model and version
    // With `resume`: continue this run (of the same model and version)
    // instead, and no other; with `retry_errors` it is made incomplete again
    // when it was complete and holds failed answers. When it is complete and
    // there is nothing to ask again, nothing is asked.
    std::optional<std::int64_t> resume_run_id;
    bool is_draft = false;  // the version is known to be a draft: bypass the cache
    // The run stops after this many failed questions in a row; 0: never.
    int max_consecutive_errors = DEFAULT_MAX_CONSECUTIVE_ERRORS;
    // Up to this many questions in flight at once; 1: strictly one after another.
    int concurrency = 1;
    // When and how often a failed model or judge call is tried again.
    RetryPolicy retry;
    // With `resume`: also ask again the questions whose stored answer or
    // judgement failed, replacing those answers.
    bool retry_errors = false;
    // The run settings the user gave, repeated in the command that continues the run.
    bool concurrency_given = false;
    bool retries_given = false;
    bool max_consecutive_errors_given = false;
};

RunSettings resolve_run_settings(const RunRequest& request, config::Config config);

}  // namespace olb::run
