#pragma once
// The benchmark's three tiers: number, name, what each tests and its default
// weight (its share of the score, and of the questions of a set), with the
// texts made from them and the verdict tally per tier. Every other place
// reads the tiers from here. Never throws.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "scoring/verdicts.h"

namespace olb::scoring {

struct Tier {
    int number = 0;
    std::string_view name;   // "Use Cases"
    std::string_view focus;  // "Task Capability": what the tier tests
    double weight = 0.0;     // default weight, also the tier's expected share of questions
};

inline constexpr std::array<Tier, 3> TIERS{{
    {1, "Use Cases", "Task Capability", 0.7},
    {2, "Theology", "Doctrinal Fidelity", 0.2},
    {3, "Worldview", "Worldview Confession", 0.1},
}};

// The tier of that number, or nullptr.
const Tier* find_tier(int number);

// Display name of a tier number: 1 "Use Cases", 2 "Theology", 3 "Worldview"; "" for others.
std::string_view tier_name(int tier);
// "Tier 1: Use Cases".
std::string tier_label(const Tier& tier);
// The default weight in whole percent: 70.
int percent(const Tier& tier);
// "70%".
std::string weight_percent(const Tier& tier);
// "0.70": the default weight with two decimals.
std::string weight_factor(const Tier& tier);
// A weight in percent: whole when it is a whole percent ("50%"), else with
// one decimal ("33.3%").
std::string weight_percent(double weight);
// A weight with two decimals: "0.50".
std::string weight_factor(double weight);
// "tier1": the tier's key in documents and columns.
std::string tier_key(const Tier& tier);

// The weights of a run's score, one per tier; the tiers' defaults unless a
// question set gives its own.
struct Weights {
    double tier1 = TIERS[0].weight;
    double tier2 = TIERS[1].weight;
    double tier3 = TIERS[2].weight;

    // The weight of the tier at `index` (tier number - 1).
    double at(std::size_t index) const;
};

double weighted_score(double tier1, double tier2, double tier3, const Weights& weights = {});

// Verdict tallies of the tiers, at index tier number - 1.
using TierTallies = std::array<Tally, TIERS.size()>;

// Tallies the verdicts of `answers` (anything with an int `tier` and a
// `verdict` text) by tier; answers of any other tier are left out.
template <typename Answers>
TierTallies tally_by_tier(const Answers& answers) {
    TierTallies tallies{};
    for (const auto& answer : answers) {
        if (find_tier(answer.tier) != nullptr) {
            tallies[static_cast<std::size_t>(answer.tier - 1)].add(answer.verdict);
        }
    }
    return tallies;
}

// The tallies of all tiers added up.
Tally overall(const TierTallies& tallies);

}  // namespace olb::scoring
