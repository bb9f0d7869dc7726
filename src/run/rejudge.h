#pragma once
// rejudge_run: a stored run's answers graded again by a judge, without a
// single model call. The new run has the source run's model, backend and
// benchmark version, the judge asked for (or the configured one, else the
// automatic choice, as for a run), and records its source run. It obtains
// the question set as a run does, copies each answer the source run holds
// (text, thought process, answer time, the model's token counts; an error
// text as it is) and has the judge grade it as a run grades a fresh
// answer: the same workers, retries, stop rule, progress, Ctrl+C handling
// and summary, which ends with "Answers from run #N (re-judged with …)."
// and how far the two judges agree. With `resume` it continues the latest
// unfinished re-judging of the source run by the same judge model and
// backend (a new one when there is none), or the one `run_id` names.
//
// Throws RejudgeRefused (one line to show) when the source run is not
// stored, is incomplete (naming the command that finishes it) or holds no
// answers; otherwise what run_benchmark throws, with util::Interrupted on
// Ctrl+C after printing the command that continues the re-judging.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "run/run_benchmark.h"
#include "term/console.h"

namespace olb::run {

// What the user asked for. Absent or empty texts and absent numbers take
// the same defaults as for `test`.
struct RejudgeRequest {
    std::int64_t source_run_id = 0;
    std::optional<std::string> judge_model;
    std::optional<std::string> judge_backend;
    std::optional<int> concurrency;
    std::optional<int> retries;
    std::optional<int> max_consecutive_errors;
    bool resume = false;
    // With `resume`: continue this re-judging (of the source run, by the
    // judge asked for) and no other; nothing is asked when it is complete.
    std::optional<std::int64_t> run_id;
    // With `resume`: also judge again the answers whose judgement failed.
    bool retry_errors = false;
};

// A source run that cannot be re-judged; the message is the line to show.
class RejudgeRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Completed, Stopped (too many failed judgements in a row),
// HeldByAnotherProcess (the re-judging to continue is being written), or,
// for the re-judging `run_id` names, NothingToContinue and
// NothingToAskAgain.
RunEnd rejudge_run(const RejudgeRequest& request, config::Config config, term::Console& out,
                   term::Console& err);

}  // namespace olb::run
