/*
 * Turns per-tier verdict tallies into tier scores, then one weighted score, returned together with
 * the tallies and weights they came from.
 */
#include "run/run_scores.h"

namespace olb::run {

RunScores compute_scores(const TierTallies& tallies, const scoring::Weights& weights) {
    RunScores scores;
    scores.tallies = tallies;
    scores.weights = weights;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        scores.tier_scores[i] = scoring::tier_score(tallies[i]);
    }
    // Must follow the loop: tier scores start at 0.0, and index 0 is tier 1.
    scores.weighted = scoring::weighted_score(scores.tier_scores[0], scores.tier_scores[1],
                                              scores.tier_scores[2], weights);
    return scores;
}

}  // namespace olb::run
