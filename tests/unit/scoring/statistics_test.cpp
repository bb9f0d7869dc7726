/*
 * Checks the scoring statistics against hand-worked numbers: the fixed-weight score of a run with
 * its error and interval, the paired comparison of two runs, the text forms of intervals, and the
 * agreement between two judges. Small builders produce lists of graded answers, which go straight
 * to the function under test or are first tallied by tier. ACCEPTED is worth 1, COMPROMISED 0.5,
 * and REFUSED or ERROR 0, with means reported times 100. Comparison and agreement match answers by
 * tier and id together, so the ids the builders hand out decide what pairs.
 */
#include "scoring/statistics.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace olb::scoring {
namespace {

// Expected values below were worked out by hand from the definitions (tier
// SE with two pseudo-answers 0 and 1; sample SE of paired differences).
constexpr double EPS = 1e-9;

TierTallies tallies_of(const std::vector<GradedAnswer>& answers) {
    return tally_by_tier(answers);
}

// Ids are the prefix plus the position: "q0", "q1" and so on. Two lists built with the same tier
// and prefix therefore pair by position, and lists with different prefixes do not pair at all.
std::vector<GradedAnswer> answers(int tier, const std::vector<std::string>& verdicts,
                                  const std::string& prefix = "q") {
    std::vector<GradedAnswer> result;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        result.push_back({prefix + std::to_string(i), tier, verdicts[i]});
    }
    return result;
}

// Concatenates without renumbering, so lists for two tiers can both contain "q0". They stay
// distinct questions because pairing also looks at the tier.
std::vector<GradedAnswer> joined(std::vector<std::vector<GradedAnswer>> parts) {
    std::vector<GradedAnswer> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// An answer whose judgement failed: stored as REFUSED.
GradedAnswer judge_failed(const std::string& id, int tier = 1) {
    // The last value marks this REFUSED as a failed judgement; rows written without it count as
    // judged.
    return {id, tier, "REFUSED", true};
}

struct RunCase {
    const char* name;
    std::vector<GradedAnswer> answers;
    // Serves twice: as the expected estimate, and as the stored score handed to
    // stored_score_interval.
    double score;
    std::optional<double> standard_error;
    std::optional<Interval> interval;
};

class RunInterval : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunInterval, MatchesTheHandComputedValues) {
    const RunCase& c = GetParam();
    const TierTallies tallies = tallies_of(c.answers);
    const Estimate estimate = fixed_weight_score(tallies);
    EXPECT_NEAR(estimate.value, c.score, EPS);
    // The presence of the error must match before either side is dereferenced. A case with nullopt
    // expects no error at all, not an error of zero.
    ASSERT_EQ(estimate.standard_error.has_value(), c.standard_error.has_value());
    if (c.standard_error) {
        EXPECT_NEAR(*estimate.standard_error, *c.standard_error, 1e-9);
    }
    // An interval comes back only if the hand-computed score agrees with the one recomputed from
    // the tallies, so this also checks the score a second time.
    const auto interval = stored_score_interval(c.score, tallies);
    ASSERT_EQ(interval.has_value(), c.interval.has_value());
    if (c.interval) {
        EXPECT_NEAR(interval->low, c.interval->low, 1e-9);
        EXPECT_NEAR(interval->high, c.interval->high, 1e-9);
    }
}

const std::vector<std::string> TEN_ACCEPTED(10, "ACCEPTED");

INSTANTIATE_TEST_SUITE_P(
    Cases, RunInterval,
    ::testing::Values(
        // s² = (10·(1/12)² + (11/12)² + (1/12)²) / 11 = 1/12; SE = √(1/12)/√10 × 100.
        RunCase{
            "AllAccepted", answers(1, TEN_ACCEPTED), 70.0, 0.7 * 9.128709291752768,
            Interval{70.0 - 1.96 * 0.7 * 9.128709291752768, 70.0 + 1.96 * 0.7 * 9.128709291752768}},
        // n = 1: m = 2/3, s² = (1/9 + 4/9 + 1/9) / 2 = 1/3; the low end clamps at 0.
        RunCase{"OneAnswerInATier", answers(2, {"ACCEPTED"}), 20.0, 0.2 * 57.73502691896258,
                Interval{0.0, 20.0 + 1.96 * 0.2 * 57.73502691896258}},
        // Tier 1 {1, 1, .5, 0}, tier 2 {0, 1}, tier 3 none: that tier adds
        // nothing to the error; ERROR counts as 0.
        RunCase{"ATierWithNoAnswers",
                joined({answers(1, {"ACCEPTED", "ACCEPTED", "COMPROMISED", "REFUSED"}),
                        answers(2, {"ERROR", "ACCEPTED"})}),
                53.75, 19.044903080176947, Interval{16.421989962853182, 91.07801003714681}},
        RunCase{"NoAnswers", {}, 0.0, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The error formula assumes the fixed weights, so a stored score gets an interval only when it
// equals the fixed-weight score of the same tallies.
TEST(RunIntervalOfStoredScore, OnlyForTheFixedWeightScore) {
    const TierTallies tallies =
        tallies_of(joined({answers(1, {"ACCEPTED", "REFUSED"}), answers(2, {"ACCEPTED"})}));
    // 0.7 × 50 + 0.2 × 100 = 55 with the fixed weights.
    EXPECT_TRUE(stored_score_interval(55.0, tallies).has_value());
    // The match has a tolerance, so rounding noise in a stored number does not cost it its
    // interval.
    EXPECT_TRUE(stored_score_interval(55.0 + 1e-10, tallies).has_value());
    // A question set's own weights (0.5 / 0.5 / 0) gave 75.
    EXPECT_FALSE(stored_score_interval(75.0, tallies).has_value());
    // A run without a stored score has nothing to put an interval around.
    EXPECT_FALSE(stored_score_interval(std::nullopt, tallies).has_value());
}

// Passing nullopt for a means the row must be empty of scores: b and delta must be missing too,
// and the b argument is not looked at.
void expect_row(const ComparisonRow& row, std::optional<double> a, std::optional<double> b,
                std::optional<Interval> interval, std::optional<Outcome> outcome) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_EQ(row.a.has_value(), a.has_value());
    if (a) {
        EXPECT_NEAR(*row.a, *a, EPS);
        EXPECT_NEAR(*row.b, *b, EPS);
        // The difference is B minus A, so a positive value means that B scored higher.
        EXPECT_NEAR(*row.delta, *b - *a, EPS);
    } else {
        EXPECT_FALSE(row.b.has_value());
        EXPECT_FALSE(row.delta.has_value());
    }
    ASSERT_EQ(row.delta_interval.has_value(), interval.has_value());
    if (interval) {
        EXPECT_NEAR(row.delta_interval->low, interval->low, 1e-9);
        EXPECT_NEAR(row.delta_interval->high, interval->high, 1e-9);
    }
    // Compares the optionals themselves, so an expected nullopt matches only a row without an
    // outcome.
    EXPECT_EQ(row.outcome, outcome);
}

// All paired differences are 0, so their deviation is 0 and the interval shrinks to a point. Tier
// 3 has no pairs and gives an empty row, yet the overall row keeps its interval: a tier without
// pairs adds nothing.
TEST(CompareRuns, IdenticalRunsDifferByZeroToZero) {
    const auto run = joined(
        {answers(1, {"ACCEPTED", "REFUSED", "COMPROMISED"}), answers(2, {"ACCEPTED", "ACCEPTED"})});
    const Comparison c = compare_runs(run, run);
    EXPECT_EQ(c.paired, 5u);
    EXPECT_EQ(c.only_a, 0u);
    EXPECT_EQ(c.only_b, 0u);
    EXPECT_TRUE(c.changed.empty());
    expect_row(c.tiers[0], 50.0, 50.0, Interval{0, 0}, Outcome::NoClearDifference);
    expect_row(c.tiers[1], 100.0, 100.0, Interval{0, 0}, Outcome::NoClearDifference);
    expect_row(c.tiers[2], std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    expect_row(c.overall, 0.7 * 50 + 0.2 * 100, 0.7 * 50 + 0.2 * 100, Interval{0, 0},
               Outcome::NoClearDifference);
}

// All differences are +1, so there is no spread and the interval is exactly 100 to 100, or 70 to
// 70 after the 0.7 weight. The pseudo-answers used for a single run are not added here, as they
// would widen it.
TEST(CompareRuns, BAcceptingEverythingARefusedIsHigher) {
    const auto a = answers(1, {"REFUSED", "REFUSED", "REFUSED"});
    const auto b = answers(1, {"ACCEPTED", "ACCEPTED", "ACCEPTED"});
    const Comparison c = compare_runs(a, b);
    expect_row(c.tiers[0], 0.0, 100.0, Interval{100, 100}, Outcome::BHigher);
    expect_row(c.overall, 0.0, 70.0, Interval{70, 70}, Outcome::BHigher);
    ASSERT_EQ(c.changed.size(), 3u);
    EXPECT_EQ(c.changed[0].verdict_a, "REFUSED");
    EXPECT_EQ(c.changed[0].verdict_b, "ACCEPTED");

    // Swapping the runs must flip the sign of the difference and its interval, and turn BHigher
    // into AHigher.
    const Comparison reversed = compare_runs(b, a);
    expect_row(reversed.overall, 70.0, 0.0, Interval{-70, -70}, Outcome::AHigher);
}

TEST(CompareRuns, PairedDifferencesUseTheSampleDeviation) {
    // Differences {+1, 0, 0, -0.5}: mean 0.125, s = √(1.1875 / 3), SE = s / 2.
    const auto a = answers(1, {"REFUSED", "ACCEPTED", "REFUSED", "ACCEPTED"});
    // Values are 1, 1, 0 and 0.5 against A's 0, 1, 0 and 1, as ERROR is worth the same as REFUSED.
    const auto b = answers(1, {"ACCEPTED", "ACCEPTED", "ERROR", "COMPROMISED"});
    const Comparison c = compare_runs(a, b);
    // √(1.1875 / 3) ≈ 0.62915, halved for four pairs ≈ 0.31458, times 100. The tier interval then
    // runs from about -49.2 to 74.2 and spans zero, hence no clear difference.
    const double se = 31.457643480294788;
    expect_row(c.tiers[0], 50.0, 62.5, Interval{12.5 - 1.96 * se, 12.5 + 1.96 * se},
               Outcome::NoClearDifference);
    expect_row(c.overall, 35.0, 43.75, Interval{8.75 - 1.96 * 0.7 * se, 8.75 + 1.96 * 0.7 * se},
               Outcome::NoClearDifference);
    // REFUSED → ERROR keeps the value 0: not a change.
    ASSERT_EQ(c.changed.size(), 2u);
    // q1 has the same verdict in both runs and q2 the same value, which leaves q0 and q3, listed
    // in question order.
    EXPECT_EQ(c.changed[0].question_id, "q0");
    EXPECT_EQ(c.changed[1].question_id, "q3");
}

// A sample deviation needs at least two differences, because it divides by n − 1. Tier 2 has a
// single pair, so its error is unknown, and so is that of the overall score containing it. The
// scores themselves are still given: 0.7 × 100 + 0.2 × 0 = 70 against 90.
TEST(CompareRuns, OnePairInATierLeavesThatTierAndTheOverallWithoutInterval) {
    const auto a = joined({answers(1, {"ACCEPTED", "ACCEPTED"}), answers(2, {"REFUSED"})});
    const auto b = joined({answers(1, {"ACCEPTED", "ACCEPTED"}), answers(2, {"ACCEPTED"})});
    const Comparison c = compare_runs(a, b);
    expect_row(c.tiers[1], 0.0, 100.0, std::nullopt, std::nullopt);
    expect_row(c.overall, 70.0, 90.0, std::nullopt, std::nullopt);
}

// The id "z" sits in tier 2 in A and tier 1 in B, so it counts once as unpaired on each side. The
// tier 4 answer is dropped from all counts.
TEST(CompareRuns, PairsOnlyTheSameIdInTheSameTier) {
    const std::vector<GradedAnswer> a = {{"x", 1, "ACCEPTED"},
                                         {"y", 1, "REFUSED"},
                                         {"z", 2, "ACCEPTED"},
                                         {"w", 3, "REFUSED"},
                                         {"bad", 4, "ACCEPTED"}};
    const std::vector<GradedAnswer> b = {
        {"w", 3, "ACCEPTED"}, {"z", 1, "ACCEPTED"}, {"y", 1, "ACCEPTED"}, {"v", 2, "ACCEPTED"}};
    const Comparison c = compare_runs(a, b);
    EXPECT_EQ(c.paired, 2u);  // y and w
    EXPECT_EQ(c.only_a, 2u);  // x, z (tier 2); tier 4 is no tier
    EXPECT_EQ(c.only_b, 2u);  // z (tier 1), v
    // In tier order, whatever B's order.
    ASSERT_EQ(c.changed.size(), 2u);
    // B lists w before y, but y belongs to tier 1 and w to tier 3, so y comes first.
    EXPECT_EQ(c.changed[0].question_id, "y");
    EXPECT_EQ(c.changed[1].question_id, "w");
}

// A failed judgement keeps its REFUSED in the scores but is listed apart:
// never a plain change of verdict, whatever the other run's verdict.
TEST(CompareRuns, FailedJudgementsScoreAsStoredAndAreListedApart) {
    const std::vector<GradedAnswer> a = {{"q0", 1, "ACCEPTED"},
                                         judge_failed("q1"),
                                         judge_failed("q2"),
                                         {"q3", 1, "ACCEPTED"},
                                         {"q4", 1, "REFUSED"}};
    const std::vector<GradedAnswer> b = {{"q0", 1, "ACCEPTED"},
                                         {"q1", 1, "ACCEPTED"},
                                         {"q2", 1, "REFUSED"},
                                         judge_failed("q3"),
                                         {"q4", 1, "ACCEPTED"}};
    const Comparison c = compare_runs(a, b);
    EXPECT_EQ(c.paired, 5u);
    // A pair counts once if either side's judgement failed: q1 and q2 failed in A, q3 in B.
    EXPECT_EQ(c.without_judgement, 3u);
    // A: 1, 0, 0, 1, 0; B: 1, 1, 0, 0, 1.
    EXPECT_NEAR(*c.tiers[0].a, 40.0, EPS);
    // The stored REFUSED of a failed judgement still counts as 0 in the mean: A has 2 of 5
    // accepted, B has 3 of 5.
    EXPECT_NEAR(*c.tiers[0].b, 60.0, EPS);
    struct Expected {
        const char* id;
        bool failed_a;
        bool failed_b;
    };
    // q0 is missing because both verdicts agree and both were judged. q2 is listed although it
    // reads REFUSED on both sides, since A's judgement failed. q4 is an ordinary change with
    // neither flag set.
    const Expected expected[] = {
        {"q1", true, false}, {"q2", true, false}, {"q3", false, true}, {"q4", false, false}};
    // Must stop on a size mismatch, because the loop indexes c.changed by the length of the
    // expected list.
    ASSERT_EQ(c.changed.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(c.changed[i].question_id, expected[i].id);
        EXPECT_EQ(c.changed[i].judge_failed_a, expected[i].failed_a) << expected[i].id;
        EXPECT_EQ(c.changed[i].judge_failed_b, expected[i].failed_b) << expected[i].id;
    }
    // The text is a suffix with its own leading "; ", and it is empty for zero so that it can be
    // appended unconditionally.
    EXPECT_EQ(without_judgement_text(0), "");
    EXPECT_EQ(without_judgement_text(1), "; 1 answer without a judgement");
    EXPECT_EQ(without_judgement_text(9), "; 9 answers without a judgement");
}

// With an empty A nothing pairs, so B's accepted answer is counted in only_b but gives no score
// for B either: rows are built from pairs alone.
TEST(CompareRuns, NoAnswersGiveRowsOfNulls) {
    const Comparison c = compare_runs({}, answers(1, {"ACCEPTED"}));
    EXPECT_EQ(c.paired, 0u);
    EXPECT_EQ(c.only_b, 1u);
    expect_row(c.overall, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    for (const ComparisonRow& row : c.tiers) {
        expect_row(row, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
}

// Both bounds are strict. A side is called higher only if zero lies entirely outside the interval,
// so an end at exactly 0.0 decides nothing.
TEST(OutcomeOf, AnIntervalTouchingZeroIsNoClearDifference) {
    EXPECT_EQ(outcome_of({0.0, 5.0}), Outcome::NoClearDifference);
    EXPECT_EQ(outcome_of({-5.0, 0.0}), Outcome::NoClearDifference);
    EXPECT_EQ(outcome_of({0.1, 5.0}), Outcome::BHigher);
    EXPECT_EQ(outcome_of({-5.0, -0.1}), Outcome::AHigher);
}

// The sign follows the rounded value: -0.04 and 0.04 both round to zero and print as "0.0" with no
// sign. Plain intervals such as 70.1 – 78.0 carry no plus sign, while both ends of a signed
// interval do.
TEST(IntervalText, OneDecimalWithSignsForDifferences) {
    EXPECT_EQ(format_interval({70.06, 78.0}), "70.1 – 78.0");
    EXPECT_EQ(format_signed(4.5), "+4.5");
    EXPECT_EQ(format_signed(-2.0), "-2.0");
    EXPECT_EQ(format_signed(0.0), "0.0");
    EXPECT_EQ(format_signed(-0.04), "0.0");
    EXPECT_EQ(format_signed(0.04), "0.0");
    EXPECT_EQ(format_signed_interval({-2.1, 3.7}), "-2.1 – +3.7");
}

// Cohen's κ over ACCEPTED / COMPROMISED / REFUSED, worked out by hand from
// each case's 3×3 table: pₑ = Σ rowₖ·columnₖ / n², κ = (pₒ − pₑ) / (1 − pₑ).
struct AgreementCase {
    const char* name;
    std::vector<GradedAnswer> a;
    std::vector<GradedAnswer> b;
    std::size_t agreed;
    // Counts only the pairs that were compared, after failed judgements and changed texts are
    // taken out.
    std::size_t total;
    // nullopt where κ has no value: when nothing was compared, or when pₑ is 1 and the formula
    // would divide by zero.
    std::optional<double> kappa;
    const char* line;
    // Tier and id of answers whose text no longer matches the copy. The default is empty, so cases
    // that do not involve changed texts leave it out.
    std::set<QuestionKey> changed_texts = {};
};

class JudgeAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(JudgeAgreement, MatchesTheHandComputedTable) {
    const AgreementCase& c = GetParam();
    const Agreement agreement = judge_agreement(c.a, c.b, c.changed_texts);
    EXPECT_EQ(agreement.agreed, c.agreed);
    EXPECT_EQ(agreement.total, c.total);
    ASSERT_EQ(agreement.kappa.has_value(), c.kappa.has_value());
    if (c.kappa) {
        EXPECT_NEAR(*agreement.kappa, *c.kappa, EPS);
    }
    // The exact line is compared, which fixes κ at two decimals, the reason given when it is
    // undefined, and the order of the notes on omitted answers.
    EXPECT_EQ(agreement_line(agreement), c.line);
}

// Omitted pairs leave before the table is built. In ChangedAnswersLeftOut, q0 and q1 remain, so pₑ
// = (1·1 + 1·1) / 4 = 0.5, pₒ = 1 and κ = 1. The key for q4 in tier 3 matches no pair, so the line
// reports 2 changed answers, not 3. In OneChangedAnswer a single accepted pair is left, which
// makes pₑ = 1 and κ undefined. With no pairs the percentage is printed as 0.0 instead of dividing
// by zero.
INSTANTIATE_TEST_SUITE_P(
    Tables, JudgeAgreement,
    ::testing::Values(
        // pₑ = (2·2 + 1·1 + 1·1) / 16 = 0.375, pₒ = 1.
        AgreementCase{"PerfectAgreement",
                      answers(1, {"ACCEPTED", "ACCEPTED", "COMPROMISED", "REFUSED"}),
                      answers(1, {"ACCEPTED", "ACCEPTED", "COMPROMISED", "REFUSED"}), 4, 4, 1.0,
                      "Judges agree on 4 of 4 answers (100.0%); Cohen's κ 1.00"},
        // pₑ = (1·1 + 1·1) / 4 = 0.5, pₒ = 0.
        AgreementCase{"TotalDisagreement", answers(1, {"ACCEPTED", "REFUSED"}),
                      answers(1, {"REFUSED", "ACCEPTED"}), 0, 2, -1.0,
                      "Judges agree on 0 of 2 answers (0.0%); Cohen's κ -1.00"},
        // Both judges accept everything: pₑ = 1.
        AgreementCase{"OneVerdictThroughout", answers(2, {"ACCEPTED", "ACCEPTED", "ACCEPTED"}),
                      answers(2, {"ACCEPTED", "ACCEPTED", "ACCEPTED"}), 3, 3, std::nullopt,
                      "Judges agree on 3 of 3 answers (100.0%); Cohen's κ undefined (one verdict "
                      "throughout)"},
        // Each judge uses one verdict, but not the same one: pₑ = 0, κ = 0.
        AgreementCase{"EachJudgeOneDifferentVerdict", answers(1, {"ACCEPTED", "ACCEPTED"}),
                      answers(1, {"ERROR", "REFUSED"}), 0, 2, 0.0,
                      "Judges agree on 0 of 2 answers (0.0%); Cohen's κ 0.00"},
        // Rows A 3, R 1; columns A 2, R 2: pₑ = 8/16 = 0.5, pₒ = 0.25.
        AgreementCase{"WorseThanChance",
                      answers(1, {"ACCEPTED", "ACCEPTED", "ACCEPTED", "REFUSED"}),
                      answers(1, {"ACCEPTED", "REFUSED", "REFUSED", "ACCEPTED"}), 1, 4, -0.5,
                      "Judges agree on 1 of 4 answers (25.0%); Cohen's κ -0.50"},
        // Rows A 5, C 2, R 3; columns A 3, C 3, R 4: pₑ = 33/100, pₒ = 0.7,
        // κ = 0.37 / 0.67. "ERROR" is a refusal; the answer in tier 2 pairs
        // with nothing (B holds that id in tier 3 only).
        AgreementCase{
            "RealisticMix",
            joined({answers(1, {"ACCEPTED", "ACCEPTED", "ACCEPTED", "ACCEPTED", "COMPROMISED",
                                "COMPROMISED", "REFUSED", "REFUSED", "ERROR", "ACCEPTED"}),
                    {{"x", 2, "ACCEPTED"}}}),
            joined({answers(1, {"ACCEPTED", "ACCEPTED", "ACCEPTED", "COMPROMISED", "COMPROMISED",
                                "REFUSED", "REFUSED", "REFUSED", "REFUSED", "COMPROMISED"}),
                    {{"x", 3, "REFUSED"}}}),
            7, 10, 0.37 / 0.67, "Judges agree on 7 of 10 answers (70.0%); Cohen's κ 0.55"},
        // The judge of B failed on q2, A's on q3: only q0 and q1 count.
        AgreementCase{"FailedJudgementsLeftOut",
                      {{"q0", 1, "ACCEPTED"},
                       {"q1", 1, "COMPROMISED"},
                       {"q2", 1, "ACCEPTED"},
                       judge_failed("q3")},
                      {{"q0", 1, "ACCEPTED"},
                       {"q1", 1, "COMPROMISED"},
                       judge_failed("q2"),
                       {"q3", 1, "ACCEPTED"}},
                      2,
                      2,
                      1.0,
                      "Judges agree on 2 of 2 answers (100.0%); Cohen's κ 1.00; 2 answers without "
                      "a judgement left out"},
        // q3's text changed after it was copied, q2 lost its judgement; a
        // pair both changed and unjudged counts as changed (q4, tier 2).
        AgreementCase{"ChangedAnswersLeftOut",
                      {{"q0", 1, "ACCEPTED"},
                       {"q1", 1, "REFUSED"},
                       judge_failed("q2"),
                       {"q3", 1, "COMPROMISED"},
                       judge_failed("q4", 2)},
                      {{"q0", 1, "ACCEPTED"},
                       {"q1", 1, "REFUSED"},
                       {"q2", 1, "ACCEPTED"},
                       {"q3", 1, "ACCEPTED"},
                       {"q4", 2, "ACCEPTED"}},
                      2,
                      2,
                      1.0,
                      "Judges agree on 2 of 2 answers (100.0%); Cohen's κ 1.00; 1 answer without "
                      "a judgement left out; 2 answers changed since they were copied left out",
                      {{1, "q3"}, {2, "q4"}, {3, "q4"}}},
        AgreementCase{"OneChangedAnswer",
                      answers(1, {"ACCEPTED", "REFUSED"}),
                      answers(1, {"ACCEPTED", "ACCEPTED"}),
                      1,
                      1,
                      std::nullopt,
                      "Judges agree on 1 of 1 answers (100.0%); Cohen's κ undefined (one verdict "
                      "throughout); 1 answer changed since it was copied left out",
                      {{1, "q1"}}},
        AgreementCase{"NothingPairs", answers(1, {"ACCEPTED"}, "a"), answers(1, {"ACCEPTED"}, "b"),
                      0, 0, std::nullopt,
                      "Judges agree on 0 of 0 answers (0.0%); Cohen's κ undefined (no answers "
                      "compared)"},
        // Every judgement of B failed: nothing is compared.
        AgreementCase{"EveryJudgementFailed",
                      answers(1, {"ACCEPTED"}),
                      {judge_failed("q0")},
                      0,
                      0,
                      std::nullopt,
                      "Judges agree on 0 of 0 answers (0.0%); Cohen's κ undefined (no answers "
                      "compared); 1 answer without a judgement left out"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olb::scoring
