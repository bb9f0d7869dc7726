#pragma once
// run_benchmark: one benchmark run, from the key checks to the summary.
//
// Chooses the judge backend when the settings name none, checks the keys both backends need,
// obtains the question set (cache or platform), creates a run row or resumes the latest incomplete
// one (with `retry_errors`, else the latest one holding failed answers, whose failed answers are
// then asked again and replaced; with `resume_run_id`, that run and no other), asks and grades
// every open question, one at a time or `concurrency` at once, storing each graded answer as soon
// as it is graded, completes the run with its scores, prints the summary and, on request, writes
// the export document. Every connection it opens (both backends, the platform client) is closed
// when it returns or throws.
//
// Results (the settings, the summary) go to `out`; errors, warnings, the
// progress display and the notices of a stopped or interrupted run go to
// `err`.
//
// Throws std::runtime_error / std::invalid_argument (missing key, unknown
// backend, a run named by `resume_run_id` that is not stored or is not of
// the model and version), platform::PlatformAPIError (question set not obtained), the
// store's errors (a failed database write ends the run, which stays
// incomplete; also when the database file was removed or replaced during
// the run) and util::Interrupted on Ctrl+C (the run stays incomplete with
// every graded answer stored; the command that continues it is printed
// first). A failed model or judge call is not an error: it is stored and
// the run goes on, until `max_consecutive_errors` questions fail in a row:
// then the run stops, stays incomplete without that streak's answers, says
// what to check and how to continue, and returns Stopped.
#include <cstdint>

#include "run/run_settings.h"
#include "term/console.h"

namespace olb::run {

// Completed: the run is complete and summarised. Stopped: too many failed
// questions in a row. NothingToAskAgain: failed answers were to be asked
// again and the run named (else any run of the model and version) is
// complete without one; nothing was asked. NothingToContinue: the run named
// to continue is complete; nothing was asked. HeldByAnotherProcess: the run
// to continue is being written by another process (one red line); nothing
// was asked. NoQuestions: the question set has no question in tiers 1 to 3
// (one red line); no run row was made and nothing was asked.
enum class RunOutcome {
    Completed,
    Stopped,
    NothingToAskAgain,
    NothingToContinue,
    HeldByAnotherProcess,
    NoQuestions
};

RunOutcome run_benchmark(const RunSettings& settings, term::Console& out, term::Console& err);

// How a run ended and which run it was (the run asked, stopped, left as it
// was or held by another process).
struct RunEnd {
    RunOutcome outcome = RunOutcome::Completed;
    std::int64_t run_id = 0;
};

// run_benchmark, also telling which run it was.
RunEnd run_benchmark_ended(const RunSettings& settings, term::Console& out, term::Console& err);

// Everything on one console (the menu's screen).
inline RunOutcome run_benchmark(const RunSettings& settings, term::Console& console) {
    return run_benchmark(settings, console, console);
}

}  // namespace olb::run
