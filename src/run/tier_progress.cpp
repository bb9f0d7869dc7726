#include "run/tier_progress.h"

#include <string_view>

#include "scoring/verdicts.h"

namespace olb::run {
namespace {

std::string_view tier_weight_text(int tier) {
    switch (tier) {
        case 1:
            return "70";
        case 2:
            return "20";
        default:
            return "10";
    }
}

}  // namespace

std::string tier_label(int tier, int count) {
    std::string label = "Tier " + std::to_string(tier) + " - ";
    label += scoring::tier_name(tier);
    label += " (";
    label += tier_weight_text(tier);
    label += "%) [" + std::to_string(count) + " questions]";
    return label;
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
