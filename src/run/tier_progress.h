#pragma once
// TierProgress: the progress display of a run's tier loops, one line per
// tier ("Tier 1 - Use Cases (70%) [12 questions]") with spinner, bar and
// percentage. A tier's line is added when its loop starts, already advanced
// by the questions answered before; finished lines stay on screen. Lines
// printed meanwhile (errors) appear above the bars. Redraws while calls are
// waited for. Never throws beyond the console's stream errors.
#include <string>

#include "run/question_set.h"
#include "term/console.h"
#include "term/progress.h"

namespace olb::run {

// "Tier {tier} - {name} ({weight}%) [{count} questions]".
std::string tier_label(int tier, int count);

class TierProgress {
  public:
    TierProgress(term::Console& console, const TierCounts& asked);
    TierProgress(const TierProgress&) = delete;
    TierProgress& operator=(const TierProgress&) = delete;

    void start_tier(int tier, int already_answered);
    void advance();
    // A line of markup above the bars.
    void print(std::string_view markup);
    // Draws the final state; later output goes below the bars.
    void stop();

  private:
    term::Progress progress_;
    TierCounts totals_;
    int task_ = -1;
};

}  // namespace olb::run
