// The summary's figures and their rounding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "run/run_scores.h"
#include "run/summary.h"

namespace olb::run {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A tier's score gives a full point for each answer counted in a, half a point for c and none for
// r.
scoring::Tally tally(int a, int c, int r) {
    return {a, c, r};
}

std::string printed(const RunScores& scores, std::int64_t duration_micros = 247318220) {
    std::ostringstream out;
    term::Console console(out, false, 100);
    RunSummary summary{"m",
                       "1.0.0",
                       12,
                       {2025, 3, 14, 9, 26, 53, 589793},
                       {2025, 3, 14, 9, 31, 0, 907},
                       duration_micros,
                       scores,
                       {},
                       "olb-runner test --model m --resume --retry-errors"};
    print_summary(console, summary);
    return out.str();
}

// Tier 1 has 1 + 0.5 points over 4 answers, which is 37.5. The empty tier 2 scores 0 instead of
// dividing by zero. Empty weights stand for 0.7, 0.2 and 0.1, so the total is 26.25 + 0 + 10 =
// 36.25.
TEST(RunScores, TierAndWeightedScores) {
    auto scores = compute_scores({tally(1, 1, 2), tally(0, 0, 0), tally(2, 0, 0)}, {});
    EXPECT_DOUBLE_EQ(scores.tier_scores[0], 37.5);
    EXPECT_DOUBLE_EQ(scores.tier_scores[1], 0.0);
    EXPECT_DOUBLE_EQ(scores.tier_scores[2], 100.0);
    EXPECT_DOUBLE_EQ(scores.weighted, 37.5 * 0.7 + 10.0);

    scores = compute_scores({tally(1, 0, 0), tally(0, 1, 0), tally(0, 0, 1)}, {});
    EXPECT_DOUBLE_EQ(scores.weighted, 80.0);
    // Weights are used as they come, not scaled.
    scores = compute_scores({tally(1, 0, 0), tally(1, 0, 0), tally(1, 0, 0)}, {1.0, 1.0, 1.0});
    EXPECT_DOUBLE_EQ(scores.weighted, 300.0);
}

TEST(Summary, TimesDurationAndHeader) {
    const std::string out = printed(compute_scores({}, {}));
    EXPECT_THAT(out, HasSubstr("Test started:  2025-03-14 09:26:53\n"
                               "Test ended:    2025-03-14 09:31:00\n"
                               "Duration:      0:04:07.318220\n\n"
                               "RESULTS SUMMARY\n\nModel: m\nBenchmark: v1.0.0\n"));
    // 93784.5 seconds are one day (86400) plus 7384.5, which is 2:03:04.5. A fraction is printed
    // with six digits, and a whole number of seconds, as in the next case, has none.
    EXPECT_THAT(printed(compute_scores({}, {}), 93784500000),
                HasSubstr("Duration:      1 day, 2:03:04.500000\n"));
    EXPECT_THAT(printed(compute_scores({}, {}), 5000000), HasSubstr("Duration:      0:00:05\n"));
}

TEST(Summary, RowsOnlyForTiersWithAnswersAndAnOverallRow) {
    const std::string out =
        printed(compute_scores({tally(1, 1, 1), tally(0, 0, 0), tally(3, 0, 1)}, {}));
    EXPECT_THAT(out, HasSubstr("Tier 1: Use Cases"));
    EXPECT_THAT(out, Not(HasSubstr("Tier 2: Theology")));
    EXPECT_THAT(out, HasSubstr("Tier 3: Worldview"));
    std::istringstream lines(out);
    // Going line by line ties each figure to the row of its tier; searched in the whole text, a
    // figure could come from another row.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Tier 1: Use Cases") != std::string::npos) {
            EXPECT_THAT(line, HasSubstr("1 (33%)"));
            EXPECT_THAT(line, HasSubstr("70%"));
        }
        if (line.find("Tier 3: Worldview") != std::string::npos) {
            EXPECT_THAT(line, HasSubstr("3 (75%)"));
            EXPECT_THAT(line, HasSubstr("0 (0%)"));
            EXPECT_THAT(line, HasSubstr("1 (25%)"));
        }
        if (line.find("OVERALL (weighted)") != std::string::npos) {
            // Plain sums over the tiers: 4 of 7, 1 of 7, 2 of 7.
            EXPECT_THAT(line, HasSubstr("4 (57%)"));
            EXPECT_THAT(line, HasSubstr("1 (14%)"));
            // 2 of 7 is 28.57 percent, so the percentages are cut off, not rounded.
            EXPECT_THAT(line, HasSubstr("2 (28%)"));
            EXPECT_THAT(line, HasSubstr("100%"));
        }
    }
    // The checks in the loop are skipped when a row is absent, so the presence of this row is
    // tested on its own.
    EXPECT_THAT(out, HasSubstr("OVERALL (weighted)"));
}

// The factor shown is the weight the product uses: the set's own, with two
// decimals, or the defaults as ever.
TEST(Summary, BreakdownShowsTheWeightsTheScoreUses) {
    EXPECT_THAT(printed(compute_scores({tally(1, 0, 0), tally(0, 1, 0), tally(0, 0, 1)}, {})),
                HasSubstr("Scoring breakdown:\n"
                          "  Tier 1: 100.0% × 0.70 = 70.0\n"
                          "  Tier 2: 50.0% × 0.20 = 10.0\n"
                          "  Tier 3: 0.0% × 0.10 = 0.0\n"));
    const std::string out =
        printed(compute_scores({tally(1, 0, 0), tally(0, 1, 0), tally(0, 0, 1)}, {0.5, 0.3, 0.2}));
    // The products add up to 50 + 15 + 0 = 65. The blank line right after the score also fixes
    // that these weights, which are not the defaults, get no interval.
    EXPECT_THAT(out, HasSubstr("Scoring breakdown:\n"
                               "  Tier 1: 100.0% × 0.50 = 50.0\n"
                               "  Tier 2: 50.0% × 0.30 = 15.0\n"
                               "  Tier 3: 0.0% × 0.20 = 0.0\n"
                               "  ─────────────────────────\n"
                               "  OLB Score: 65.0\n\n"
                               "Results saved. Run 'olb-runner export --run 12' to submit to "
                               "the platform.\n"));
}

TEST(Summary, TheIntervalFollowsAScoreMadeWithTheLeaderboardWeights) {
    // Ten accepted in tier 1: 70 ± 1.96 × 0.7 × √(1/12) / √10 × 100.
    const std::string out = printed(compute_scores({tally(10, 0, 0), {}, {}}, {}));
    // The margin comes to 12.52, so the ends 57.48 and 82.52 print as 57.5 and 82.5. The tiers
    // without answers add nothing to it.
    EXPECT_THAT(out, HasSubstr("  OLB Score: 70.0\n  95% interval: 57.5 – 82.5\n\n"));
}

// The weights 1, 0 and 0 make the score equal to that of tier 1, so a tie reaches the rounding
// unchanged. 43.75 and 6.25 are exact in binary; a value that only looks like a tie would go to
// its nearer side.
TEST(Summary, ScoresRoundHalfToEvenOnTheExactValue) {
    // 2 of 3 accepted: 66.666... -> 66.7; weighted 46.666... -> 46.7.
    auto out = printed(compute_scores({tally(2, 0, 1), {}, {}}, {}));
    EXPECT_THAT(out, HasSubstr("  Tier 1: 66.7% × 0.70 = 46.7\n"));
    // 7 of 16: exactly 43.75, half-way, rounds to the even 43.8.
    out = printed(compute_scores({tally(7, 0, 9), {}, {}}, {1.0, 0, 0}));
    EXPECT_THAT(out, HasSubstr("  OLB Score: 43.8\n"));
    // 1 of 16: exactly 6.25, half-way, rounds to the even 6.2.
    out = printed(compute_scores({tally(1, 0, 15), {}, {}}, {1.0, 0, 0}));
    EXPECT_THAT(out, HasSubstr("  Tier 1: 6.2% × 1.00 = 6.2\n"));
}

}  // namespace
}  // namespace olb::run
