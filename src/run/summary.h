#pragma once
// The summary printed at the end of a run: start, end and duration, the
// verdict table per tier with the overall row, the scoring breakdown and
// the OLB Score, each score with one decimal (half to even). It ends with
// the command that exports the run, or, when answers or judgements failed,
// with how many did, in yellow, and the command that asks them again. Never throws beyond the
// console's stream errors.
#include <cstdint>
#include <string>

#include "run/run_scores.h"
#include "term/console.h"
#include "util/time_format.h"

namespace olb::run {

// Stored answers whose model call or judge call failed.
struct FailureCounts {
    int answers = 0;  // all stored answers of the run
    int failed_answers = 0;
    int failed_judgements = 0;
};

struct RunSummary {
    std::string model;
    std::string benchmark_version;
    std::int64_t run_id = 0;
    util::DateTime started;
    util::DateTime ended;
    std::int64_t duration_micros = 0;
    RunScores scores;
    FailureCounts failures;
    // The command that asks the failed answers again (shown when any failed).
    std::string retry_errors_command;
};

// "YYYY-MM-DD HH:MM:SS" of a wall-clock time.
std::string format_seconds(const util::DateTime& time);

void print_summary(term::Console& console, const RunSummary& summary);

}  // namespace olb::run
