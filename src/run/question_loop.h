#pragma once
// The tier loops of a run: tier 1, then 2, then 3, each question of the tier
// in document order that is not answered yet, strictly one at a time: the
// model call (timed), the judge call, the stored answer, then the progress
// line. A failed model call is stored as "[ERROR: {message}]"
// and still graded; a failed judge call as REFUSED with "Judge error:
// {message}"; both print a red line and the loop goes on. A message longer
// than 2,000 code points is cut there, shown and stored with a note of how
// much was left out.
//
// A question fails when its model call or its judge call fails. When
// `max_consecutive_errors` questions fail in a row (0: never), the loop
// stops there and the answers of that streak are not stored, so resuming
// the run asks them again. Failed answers are held back until a question
// succeeds or the loop ends, and stored then in their order; a single
// failure amid successes is kept.
//
// Throws the store's errors (the answer was not stored; earlier ones stay)
// and util::Interrupted, which is never taken for a failed call (failed
// answers held back are then not stored).
#include <cstdint>
#include <set>
#include <string>

#include "backends/llm_backend.h"
#include "run/question_set.h"
#include "run/tier_progress.h"
#include "scoring/judge.h"
#include "store/results_db.h"

namespace olb::run {

struct QuestionLoop {
    backends::LLMBackend& model_backend;
    std::string model;
    scoring::Judge& judge;
    store::ResultsDB& db;
    std::int64_t run_id = 0;
    TierProgress& progress;
    int max_consecutive_errors = 0;  // 0: never stop
};

// Whether every open question was asked, or the loop stopped after this
// many failed questions in a row.
struct LoopOutcome {
    bool stopped = false;
    int failed_in_a_row = 0;
};

LoopOutcome ask_open_questions(const QuestionLoop& loop, const QuestionSet& set,
                               const std::set<std::string>& answered);

}  // namespace olb::run
