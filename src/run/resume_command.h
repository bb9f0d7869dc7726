#pragma once
// The command lines that continue a stored run, by its number:
// "olb-runner continue N" with the run settings to repeat, and the same
// with "--retry-errors", which asks the run's failed answers again. The
// run's row holds its model, backend, version and judge, so a pasted line
// acts on that run and no other, and asks nothing once the work is done.
// Never throws beyond allocation failures.
#include <cstdint>
#include <optional>
#include <string>

#include "run/run_settings.h"

namespace olb::run {

// The run settings a printed command repeats; absent ones are left out (the
// configuration's then apply).
struct RepeatedSettings {
    std::optional<int> concurrency;
    std::optional<int> retries;
    std::optional<int> max_consecutive_errors;
};

// The settings of `settings` that were given or are not the built-in
// defaults, so the pasted line runs as this invocation did.
RepeatedSettings repeated_settings(const RunSettings& settings);

// "olb-runner continue N", followed by " --concurrency C", " --retries R"
// and " --max-consecutive-errors M" for those that are repeated.
std::string continue_command(std::int64_t run_id, const RepeatedSettings& settings = {});

// The same followed by " --retry-errors".
std::string retry_errors_command(std::int64_t run_id, const RepeatedSettings& settings = {});

// What a continue command that finds nothing to do says: "Run #N is
// complete; nothing to continue.", and "Run #N has no failed answers;
// nothing to ask again." ("failed judgements" for a re-judging).
std::string nothing_to_continue_line(std::int64_t run_id);
std::string nothing_to_ask_again_line(std::int64_t run_id, bool rejudging);

}  // namespace olb::run
