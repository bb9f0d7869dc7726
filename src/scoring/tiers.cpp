/*
 * Finds tiers by number, formats their labels, keys and weights, and combines per-tier scores or
 * tallies into one. The functions that take a Tier read its default weight, and two of them pass
 * it on to the overloads that take a plain number. Nothing here changes the TIERS table.
 */
#include "scoring/tiers.h"

#include <fmt/format.h>

#include <cmath>

namespace olb::scoring {

const Tier* find_tier(int number) {
    for (const Tier& tier : TIERS) {
        if (tier.number == number) {
            return &tier;
        }
    }
    return nullptr;
}

std::string_view tier_name(int tier) {
    const Tier* found = find_tier(tier);
    return found != nullptr ? found->name : std::string_view();
}

std::string tier_label(const Tier& tier) {
    return fmt::format("Tier {}: {}", tier.number, tier.name);
}

int percent(const Tier& tier) {
    // Rounded, not truncated: a product can land just under a whole number, as 0.57 * 100 does,
    // and would lose a percent.
    return static_cast<int>(std::lround(tier.weight * 100));
}

std::string weight_percent(const Tier& tier) {
    return weight_percent(tier.weight);
}

std::string weight_factor(const Tier& tier) {
    return weight_factor(tier.weight);
}

std::string weight_percent(double weight) {
    // Rounding to tenths of a percent first removes binary noise, so the whole-percent test is
    // reliable: 0.7 gives 700 and "70%", 0.333 gives 333 and "33.3%".
    const double tenths = std::round(weight * 1000);
    if (std::fmod(tenths, 10) == 0) {
        return fmt::format("{}%", static_cast<long long>(tenths / 10));
    }
    return fmt::format("{:.1f}%", tenths / 10);
}

std::string weight_factor(double weight) {
    return fmt::format("{:.2f}", weight);
}

std::string tier_key(const Tier& tier) {
    return fmt::format("tier{}", tier.number);
}

double Weights::at(std::size_t index) const {
    switch (index) {
        case 0:
            return tier1;
        case 1:
            return tier2;
        // Every index from 2 up gives the third weight, so a wrong index is not reported.
        default:
            return tier3;
    }
}

double weighted_score(double tier1, double tier2, double tier3, const Weights& weights) {
    return tier1 * weights.tier1 + tier2 * weights.tier2 + tier3 * weights.tier3;
}

Tally overall(const TierTallies& tallies) {
    Tally all;
    for (const Tally& tally : tallies) {
        all += tally;
    }
    return all;
}

}  // namespace olb::scoring
