/*
 * Counts stored answers per tier and for the whole run, and shows them as live bars on a terminal
 * or as plain start and end lines elsewhere. The constructor fixes the totals, then each tier goes
 * through `start_tier`, `advance` per answer and `finish_tier`. The counters run in both modes,
 * and a task id of -1 lets `advance` skip bars that were not created. The counters are plain
 * integers without a lock, so calls must not overlap.
 */
#include "run/tier_progress.h"

#include <fmt/format.h>

#include "scoring/tiers.h"
#include "util/time_format.h"

namespace olb::run {

std::string tier_label(int tier, int count, const scoring::Weights& weights) {
    // Tiers count from 1, the arrays from 0. Tier 0 wraps to a huge index, which `at` rejects by
    // throwing.
    const auto index = static_cast<std::size_t>(tier - 1);
    const scoring::Tier& known = scoring::TIERS.at(index);
    return fmt::format("Tier {} - {} ({}) [{} questions]", known.number, known.name,
                       scoring::weight_percent(weights.at(index)), count);
}

TierProgress::TierProgress(term::Console& console, const TierCounts& asked, int answered,
                           const scoring::Weights& weights)
    : console_(console),
      progress_(console),
      totals_(asked),
      weights_(weights),
      started_(std::chrono::steady_clock::now()) {
    for (int count : asked) {
        overall_total_ += count;
    }
    // Earlier answers enter the whole run's count here, once; `start_tier` therefore adds them
    // only to the tier's own count and bar.
    overall_completed_ = answered;
    if (console_.is_terminal()) {
        term::Progress::TaskOptions options;
        options.completed = answered;
        options.timed = true;
        options.last = true;
        overall_task_ = progress_.add_task(
            term::escape(fmt::format("Whole run [{} questions]", overall_total_)), overall_total_,
            options);
    }
}

void TierProgress::start_tier(int tier, int already_answered) {
    const auto index = static_cast<std::size_t>(tier - 1);
    // `at` checks the index before the unchecked accesses that follow.
    const int total = totals_.at(index);
    completed_[index] = already_answered;
    if (!console_.is_terminal()) {
        // The label contains "[12 questions]" or the like, which has to be escaped or it could be
        // taken for a markup tag.
        console_.print(term::escape(fmt::format(
            "{} started: {}/{}", tier_label(tier, total, weights_), already_answered, total)));
        return;
    }
    tasks_[index] = progress_.add_task(term::escape(tier_label(tier, total, weights_)), total);
    if (already_answered > 0) {
        progress_.advance(tasks_[index], already_answered);
    }
    progress_.refresh(true);
}

void TierProgress::advance(int tier) {
    const auto index = static_cast<std::size_t>(tier - 1);
    ++completed_.at(index);
    ++overall_completed_;
    if (tasks_[index] >= 0) {
        progress_.advance(tasks_[index]);
    }
    if (overall_task_ >= 0) {
        progress_.advance(overall_task_);
    }
}

void TierProgress::finish_tier(int tier) {
    if (console_.is_terminal()) {
        return;
    }
    const auto index = static_cast<std::size_t>(tier - 1);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    const int total = totals_.at(index);
    // The elapsed time runs from construction, not from the tier's start. Dividing and multiplying
    // by 1000000 drops the fraction of a second: 12345678 microseconds become 12000000.
    console_.print(term::escape(fmt::format("{} finished: {}/{} (whole run {}/{}, elapsed {})",
                                            tier_label(tier, total, weights_), completed_[index],
                                            total, overall_completed_, overall_total_,
                                            util::format_duration(elapsed / 1000000 * 1000000))));
}

void TierProgress::print(std::string_view markup) {
    progress_.print(markup);
}

void TierProgress::stop() {
    progress_.stop();
}

}  // namespace olb::run
