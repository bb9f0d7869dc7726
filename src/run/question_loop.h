#pragma once
// The tier loops of a run: the open questions (not answered yet) of tier 1,
// then 2, then 3, each tier in document order. Each question is asked
// (the model call, timed), then judged, then stored, then counted on its
// tier's progress line. A failed model call is stored as
// "[ERROR: {message}]" and still graded; a failed judge call as REFUSED
// with "Judge error: {message}"; both print a red line and the loop goes
// on. A message longer than 2,000 code points is cut there, shown and
// stored with a note of how much was left out.
//
// With one entry in `clients` the loop is strictly sequential on the
// calling thread: a question is stored before the next one starts. With
// more, questions run on worker threads, one per client, each with its own
// connections: up to that many are in flight at once (an AdaptiveLimit
// halves the number on a rate-limit answer), started in the order above;
// each answer is stored as soon as it is graded, by the calling thread,
// which also draws the progress and prints what the workers report; while
// the answers waiting to be stored hold 16 MiB of text or more, no worker
// starts another question, so the answers held at once grow with the
// questions in flight, not with the run. A failed call is tried again as
// `retry` allows.
//
// A question fails when its model call or its judge call fails. When
// `max_consecutive_errors` questions fail in a row, counted in the order
// answers complete (0: never stop), the loop stops there: the answers of
// that streak are not stored and the questions in flight are called off,
// so resuming the run asks them again. Failed answers are held back until a
// question succeeds or the loop ends, and stored then in their order; a
// single failure amid successes is kept.
//
// Throws the store's errors (the answer was not stored; earlier ones stay)
// and util::Interrupted, which is never taken for a failed call (failed
// answers held back are then not stored). Either way the workers are called
// off and joined before the error leaves.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "run/question_set.h"
#include "run/question_worker.h"
#include "run/retries.h"
#include "run/tier_progress.h"
#include "store/results_db.h"

namespace olb::run {

struct QuestionLoop {
    std::vector<QuestionClients> clients;  // one per question in flight at most
    std::string model;
    store::ResultsDB& db;
    std::int64_t run_id = 0;
    TierProgress& progress;
    int max_consecutive_errors = 0;  // 0: never stop
    RetryPolicy retry;
    // Open questions whose earlier, failed answers the new answer replaces.
    std::set<std::string> replaced;
    // A re-judging's answers (every open question has one); null: ask the model.
    const StoredAnswers* stored_answers = nullptr;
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
