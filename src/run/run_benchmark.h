#pragma once
// run_benchmark: one benchmark run, from the key checks to the summary.
//
// Chooses the judge backend when the settings name none, checks the keys both backends need,
// obtains the question set (cache or platform), creates a run row or resumes the latest incomplete
// one, asks and grades every open question one at a time, storing each graded answer before the
// next question, completes the run with its scores, prints the summary and, on request, writes the
// export document. Every connection it opens (both backends, the platform client) is closed when it
// returns or throws.
//
// Throws std::runtime_error / std::invalid_argument (missing key, unknown
// backend), platform::PlatformAPIError (question set not obtained), the
// store's errors (a failed database write ends the run, which stays
// incomplete) and util::Interrupted on Ctrl+C (the run stays incomplete with
// every graded answer stored). A failed model or judge call is not an error:
// it is stored and the run goes on.
#include "run/run_settings.h"
#include "term/console.h"

namespace olb::run {

void run_benchmark(const RunSettings& settings, term::Console& console = term::Console::out());

}  // namespace olb::run
