#pragma once
// The scores of a run: the verdict tallies of tiers 1 to 3, each tier's
// score (mean verdict score in percent) and the weighted score. Pure.
#include <array>

#include "scoring/tiers.h"

namespace olb::run {

using scoring::TierTallies;

struct RunScores {
    TierTallies tallies;
    std::array<double, 3> tier_scores{};
    scoring::Weights weights;
    double weighted = 0.0;
};

RunScores compute_scores(const TierTallies& tallies, const scoring::Weights& weights);

}  // namespace olb::run
