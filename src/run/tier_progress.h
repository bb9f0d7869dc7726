#pragma once
// TierProgress: the progress display of a run's tier loops, one line per
// tier ("Tier 1 - Use Cases (70%) [12 questions]") with spinner, bar and
// percentage, and below them the whole run's line with its count, the
// elapsed time and an estimate of the time left. A tier's line is added when
// its loop starts, already advanced by the questions answered before;
// finished lines stay on screen. When questions run in parallel the next
// tier's line may start before the last one's ends. Lines printed meanwhile
// (errors) appear above the bars. Redraws while calls are waited for.
//
// On a console that is not a terminal there are no bars; instead one plain
// line says when each tier starts and one when it ends, so a run written to
// a log shows where it is. Never throws beyond the console's stream errors.
#include <array>
#include <chrono>
#include <string>

#include "run/question_set.h"
#include "scoring/tiers.h"
#include "term/console.h"
#include "term/progress.h"

namespace olb::run {

// "Tier {tier} - {name} ({weight}%) [{count} questions]", the weight being
// the one the run's score uses.
std::string tier_label(int tier, int count, const scoring::Weights& weights = {});

class TierProgress {
  public:
    // `asked`: the questions of each tier; `answered`: how many of them were
    // answered before this invocation; `weights`: those of the run's score.
    TierProgress(term::Console& console, const TierCounts& asked, int answered,
                 const scoring::Weights& weights = {});
    TierProgress(const TierProgress&) = delete;
    TierProgress& operator=(const TierProgress&) = delete;

    void start_tier(int tier, int already_answered);
    // One more answer of `tier` is stored.
    void advance(int tier);
    // The tier's open questions are all answered.
    void finish_tier(int tier);
    // A line of markup above the bars.
    void print(std::string_view markup);
    // Draws the final state; later output goes below the bars.
    void stop();

  private:
    term::Console& console_;
    term::Progress progress_;
    TierCounts totals_;
    scoring::Weights weights_;
    TierCounts tasks_{-1, -1, -1};  // the progress task of each tier; -1: none
    TierCounts completed_{};
    int overall_task_ = -1;
    int overall_total_ = 0;
    int overall_completed_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace olb::run
