#include "run/tier_progress.h"

#include <fmt/format.h>

#include "scoring/tiers.h"

namespace olb::run {

std::string tier_label(int tier, int count) {
    const scoring::Tier& known = scoring::TIERS.at(static_cast<std::size_t>(tier - 1));
    return fmt::format("Tier {} - {} ({}) [{} questions]", known.number, known.name,
                       scoring::weight_percent(known), count);
}

TierProgress::TierProgress(term::Console& console, const TierCounts& asked)
    : progress_(console), totals_(asked) {}

void TierProgress::start_tier(int tier, int already_answered) {
    const int total = totals_[static_cast<std::size_t>(tier - 1)];
    task_ = progress_.add_task(term::escape(tier_label(tier, total)), total);
    if (already_answered > 0) {
        progress_.advance(task_, already_answered);
    }
    progress_.refresh(true);
}

void TierProgress::advance() {
    if (task_ >= 0) {
        progress_.advance(task_);
    }
}

void TierProgress::print(std::string_view markup) {
    progress_.print(markup);
}

void TierProgress::stop() {
    progress_.stop();
}

}  // namespace olb::run
