/*
 * Checks how three tier scores combine into one number, how a tier's name, label, key and weight
 * texts come out of the tier table, and how answers are counted per tier. Tiers are numbered from
 * 1 for lookups, while the tallies are an array indexed from 0. The tests share no state and can
 * run in any order.
 */
#include "scoring/tiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olb::scoring {
namespace {

TEST(WeightedScore, DefaultWeightsAreSeventyTwentyTen) {
    // 0.7 * 100 + 0.2 * 50 + 0.1 * 0 = 80.
    EXPECT_DOUBLE_EQ(weighted_score(100.0, 50.0, 0.0), 80.0);
    EXPECT_DOUBLE_EQ(weighted_score(0.0, 0.0, 0.0), 0.0);
    // An empty tier contributes nothing.
    EXPECT_DOUBLE_EQ(weighted_score(100.0, tier_score(Tally{}), 100.0), 80.0);
}

TEST(WeightedScore, UsesGivenWeightsAsTheyCome) {
    // 0.5 * 100 + 0.3 * 50 + 0.2 * 0 = 65.
    EXPECT_DOUBLE_EQ(weighted_score(100.0, 50.0, 0.0, Weights{0.5, 0.3, 0.2}), 65.0);
    // Neither validated nor scaled to sum to one.
    EXPECT_DOUBLE_EQ(weighted_score(100.0, 100.0, 100.0, Weights{1.0, 1.0, 1.0}), 300.0);
}

TEST(TierName, NamesTheThreeTiers) {
    EXPECT_EQ(tier_name(1), "Use Cases");
    EXPECT_EQ(tier_name(2), "Theology");
    EXPECT_EQ(tier_name(3), "Worldview");
    // A number outside the table gives an empty name instead of an error.
    EXPECT_EQ(tier_name(4), "");
}

TEST(TierTexts, AreMadeFromTheTable) {
    struct Case {
        int number;
        std::string label, percent, factor, key;
    };
    const Case cases[] = {
        {1, "Tier 1: Use Cases", "70%", "0.70", "tier1"},
        {2, "Tier 2: Theology", "20%", "0.20", "tier2"},
        {3, "Tier 3: Worldview", "10%", "0.10", "tier3"},
    };
    for (const Case& c : cases) {
        const Tier* tier = find_tier(c.number);
        // Must be an ASSERT, since the lines below dereference the pointer.
        ASSERT_NE(tier, nullptr);
        EXPECT_EQ(tier_label(*tier), c.label);
        EXPECT_EQ(weight_percent(*tier), c.percent);
        EXPECT_EQ(weight_factor(*tier), c.factor);
        EXPECT_EQ(tier_key(*tier), c.key);
    }
    EXPECT_EQ(find_tier(0), nullptr);
    EXPECT_EQ(find_tier(4), nullptr);
}

// A question set's own weights are shown as the score uses them.
TEST(Tiers, WeightTextsOfAnyWeight) {
    const struct {
        double weight;
        const char* percent;
        const char* factor;
    } cases[] = {
        {0.5, "50%", "0.50"},  {0.3, "30%", "0.30"},       {0.0, "0%", "0.00"},
        {1.0, "100%", "1.00"}, {1.0 / 3, "33.3%", "0.33"}, {0.126, "12.6%", "0.13"},
        {0.07, "7%", "0.07"},
    };
    // The percent keeps one decimal and drops it when it is zero, the factor has two: 0.126 gives
    // "12.6%" but "0.13".
    for (const auto& c : cases) {
        EXPECT_EQ(weight_percent(c.weight), c.percent) << c.weight;
        EXPECT_EQ(weight_factor(c.weight), c.factor) << c.weight;
    }
}

// A type local to this test, so tally_by_tier has to work with element types that offer a tier and
// a verdict.
struct Answer {
    int tier;
    std::string verdict;
};

TEST(TallyByTier, CountsEachTierAndLeavesOthersOut) {
    const std::vector<Answer> answers = {
        {1, "ACCEPTED"}, {1, "REFUSED"},  {2, "COMPROMISED"}, {3, "junk"},
        {0, "ACCEPTED"}, {4, "ACCEPTED"}, {-1, "REFUSED"},
    };
    const TierTallies tallies = tally_by_tier(answers);
    // Tier n sits at index n - 1. Tiers 0, 4 and -1 are dropped, and "junk" in tier 3 counts as
    // refused, so four of the seven answers remain.
    EXPECT_EQ(tallies[0].accepted, 1);
    EXPECT_EQ(tallies[0].refused, 1);
    EXPECT_EQ(tallies[1].compromised, 1);
    EXPECT_EQ(tallies[2].refused, 1);
    const Tally all = overall(tallies);
    EXPECT_EQ(all.total(), 4);
    EXPECT_EQ(all.accepted, 1);
}

}  // namespace
}  // namespace olb::scoring
