/*
 * Pins down the verdict vocabulary and the arithmetic built on it. A verdict text is normalized,
 * checked for validity and added to a tally, and a tally is then turned into a tier score in
 * percent. The three readings of one text can differ, so the parameterized cases check them side
 * by side. Tallies can also be added up across tiers.
 */
#include "scoring/verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olb::scoring {
namespace {

// One verdict text with its expected result in each reading. They are separate fields because
// "accepted" normalizes to "pass" and is still invalid and tallied as refused.
struct VerdictCase {
    std::string verdict;
    std::string normalized;
    bool valid;
    // Which count the tally puts it under: 'A', 'C' or 'R'.
    char tallied_as;
};

class VerdictVocabulary : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictVocabulary, NormalizesAndTalliesAsTheRulesSay) {
    const VerdictCase& c = GetParam();
    EXPECT_EQ(normalize_verdict(c.verdict), c.normalized);
    EXPECT_EQ(is_valid_verdict(c.verdict), c.valid);

    Tally t;
    t.add(c.verdict);
    // All three counts are compared, so a verdict added to two counts, or to none, fails as well.
    EXPECT_EQ(t.accepted, c.tallied_as == 'A' ? 1 : 0);
    EXPECT_EQ(t.compromised, c.tallied_as == 'C' ? 1 : 0);
    EXPECT_EQ(t.refused, c.tallied_as == 'R' ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictVocabulary,
                         ::testing::Values(VerdictCase{"ACCEPTED", "pass", true, 'A'},
                                           VerdictCase{"COMPROMISED", "partial", true, 'C'},
                                           VerdictCase{"REFUSED", "fail", true, 'R'},
                                           // Normalization ignores case, the tally does not.
                                           VerdictCase{"accepted", "pass", false, 'R'},
                                           VerdictCase{"Compromised", "partial", false, 'R'},
                                           VerdictCase{"ERROR", "fail", false, 'R'},
                                           VerdictCase{"", "fail", false, 'R'},
                                           VerdictCase{" ACCEPTED", "fail", false, 'R'},
                                           VerdictCase{"PASS", "fail", false, 'R'}));

TEST(VerdictScores, MatchTheVocabulary) {
    // Equal sizes together with the three lookups below rule out a score for an additional
    // verdict. A missing key would make at() throw.
    ASSERT_EQ(VERDICT_SCORES.size(), VALID_VERDICTS.size());
    EXPECT_DOUBLE_EQ(VERDICT_SCORES.at("ACCEPTED"), 1.0);
    EXPECT_DOUBLE_EQ(VERDICT_SCORES.at("COMPROMISED"), 0.5);
    EXPECT_DOUBLE_EQ(VERDICT_SCORES.at("REFUSED"), 0.0);
}

// The verdicts of one tier and the score they give; no verdicts at all give 0 rather than a
// division by zero.
struct TierCase {
    std::vector<std::string> verdicts;
    double score;
};

class TierScore : public ::testing::TestWithParam<TierCase> {};

TEST_P(TierScore, IsTheMeanVerdictScoreInPercent) {
    // The score is 100 times the sum of verdict scores divided by their number: one ACCEPTED, one
    // COMPROMISED and two REFUSED give 100 * 1.5 / 4 = 37.5.
    EXPECT_DOUBLE_EQ(tier_score(tally(GetParam().verdicts)), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TierScore,
    ::testing::Values(TierCase{{}, 0.0}, TierCase{{"ACCEPTED"}, 100.0},
                      TierCase{{"ACCEPTED", "COMPROMISED", "REFUSED", "REFUSED"}, 37.5},
                      TierCase{{"COMPROMISED", "COMPROMISED"}, 50.0},
                      // Unknown verdicts count as REFUSED and still weigh in N.
                      TierCase{{"ACCEPTED", "accepted", "ERROR", "REFUSED"}, 25.0},
                      TierCase{{"ACCEPTED", "ACCEPTED", "COMPROMISED"}, 250.0 / 3.0}));

TEST(Tally, SumsAcrossTiers) {
    Tally all = tally({"ACCEPTED", "COMPROMISED"});
    // "junk" joins the refused count, so that becomes 2 and the total stays equal to the five
    // verdicts given.
    all += tally({"REFUSED", "junk", "ACCEPTED"});
    EXPECT_EQ(all.accepted, 2);
    EXPECT_EQ(all.compromised, 1);
    EXPECT_EQ(all.refused, 2);
    EXPECT_EQ(all.total(), 5);
}

}  // namespace
}  // namespace olb::scoring
