#pragma once
// The run's own entry point for both kinds of run: one that asks the model,
// and a re-judging, which grades a source run's stored answers instead
// (run/rejudge.h). Throws what run_benchmark throws, and RejudgeRefused
// when no question of the set has a stored answer.
#include <cstdint>

#include "run/question_worker.h"
#include "run/rejudge.h"
#include "run/run_benchmark.h"
#include "run/run_settings.h"
#include "run/stored_answers.h"
#include "term/console.h"

namespace olb::run {

// A re-judging: the run whose answers are graded again, and those answers.
struct Rejudging {
    std::int64_t source_run_id = 0;
    StoredAnswers answers;  // read as they are graded
};

// run_benchmark_ended without `rejudging`. With it: no model backend is
// built and no model key needed, only the questions with a stored answer in
// the same tier are graded, `settings.resume` continues the latest
// unfinished re-judging of the source run by the same judge, and the
// summary offers no command that asks failed answers again and ends with
// the source line and the judges' agreement.
RunEnd grade_run(const RunSettings& settings, const Rejudging* rejudging, term::Console& out,
                 term::Console& err);

}  // namespace olb::run
