#pragma once
// How much of a score is chance: standard errors and 95% intervals of a
// run's scores, and the question-by-question comparison of two runs.
//
// An answer scores its verdict's value (ACCEPTED 1, COMPROMISED 0.5,
// anything else 0), a tier's score is the mean of its answers' values × 100,
// and the overall score weighs the tiers with the leaderboard's fixed
// weights (the tiers' defaults, 0.70 / 0.20 / 0.10). A tier's standard error
// counts two pseudo-answers scored 0 and 1 beside its answers, so a tier
// whose answers all agree, or that holds one answer, still has an honest,
// non-zero interval. A paired difference uses the plain sample standard
// deviation of the pairs' differences (two identical runs give 0 – 0).
// Pure; never throws.
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scoring/tiers.h"

namespace olb::scoring {

// The normal quantile of a two-sided 95% interval.
inline constexpr double Z_95 = 1.96;
// How close a stored score must be to the fixed-weight score to be that score.
inline constexpr double SAME_SCORE = 1e-9;

// True when a stored score is the fixed-weight score (within SAME_SCORE).
inline bool same_score(double stored_score, double fixed_weight_score) {
    return std::abs(stored_score - fixed_weight_score) <= SAME_SCORE;
}

struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// A value in percent points with its standard error, when it has one.
struct Estimate {
    double value = 0.0;
    std::optional<double> standard_error;
};

// The value of a verdict: 1.0, 0.5 or 0.0 (anything but the three exact names).
double answer_value(std::string_view verdict);

// value ± 1.96 × SE, clamped to 0–100 (a score) or to −100–100 (a
// difference); none without a standard error.
std::optional<Interval> score_interval(const Estimate& score);
std::optional<Interval> difference_interval(const Estimate& difference);

// The standard error of the tier's score, in percent points; none for a
// tier without answers.
std::optional<double> tier_standard_error(const Tally& tally);

// The overall score with the fixed weights (a tier without answers scores
// 0) and its standard error, which combines the tiers that have answers;
// none when no tier has one.
Estimate fixed_weight_score(const TierTallies& tallies);

// The interval of a run's stored score: that of its fixed-weight score, when
// the stored score is that score (a run scored with its question set's own
// weights has none), and none without a stored score.
std::optional<Interval> stored_score_interval(const std::optional<double>& stored_score,
                                              const TierTallies& tallies);

// One stored answer as a comparison needs it. `judge_failed`: the judge
// call failed and the verdict (REFUSED) is none of the judge's.
struct GradedAnswer {
    std::string question_id;
    int tier = 0;
    std::string verdict;
    bool judge_failed = false;
};

enum class Outcome { AHigher, BHigher, NoClearDifference };

// A row of a comparison: A's and B's scores over the paired questions and
// B − A. Every member is none where it cannot be computed (no pairs; the
// interval and the outcome also with a single pair in a tier).
struct ComparisonRow {
    std::optional<double> a;
    std::optional<double> b;
    std::optional<double> delta;
    std::optional<Interval> delta_interval;
    std::optional<Outcome> outcome;
    std::optional<double> standard_error;
};

// A paired question whose verdict's value differs between the runs, or
// whose judgement failed in either run (its verdict there is no judge's).
struct ChangedAnswer {
    std::string question_id;
    int tier = 0;
    std::string verdict_a;
    std::string verdict_b;
    bool judge_failed_a = false;
    bool judge_failed_b = false;
    bool without_judgement() const { return judge_failed_a || judge_failed_b; }
};

struct Comparison {
    ComparisonRow overall;
    std::array<ComparisonRow, TIERS.size()> tiers;
    std::size_t paired = 0;
    std::size_t only_a = 0;
    std::size_t only_b = 0;
    // Paired questions whose judgement failed in either run: each is also
    // in `changed`.
    std::size_t without_judgement = 0;
    // In tier order, then in the order of A's answers.
    std::vector<ChangedAnswer> changed;
};

// Pairs the answers of runs A and B by question id and tier (answers of
// other tiers, and a second answer to the same question, are left out) and
// compares them with the fixed weights. The scores keep every pair, a
// failed judgement scoring as its stored verdict.
Comparison compare_runs(const std::vector<GradedAnswer>& a, const std::vector<GradedAnswer>& b);

// A paired question: its tier and id.
using QuestionKey = std::pair<int, std::string>;

// How far two judges agree on the same answers: the paired questions (as
// compare_runs pairs them) whose verdicts fall in the same category
// (ACCEPTED, COMPROMISED, anything else REFUSED), and Cohen's κ over those
// three categories, κ = (pₒ − pₑ) / (1 − pₑ); none when pₑ = 1 (both runs
// give one and the same verdict throughout) or nothing is counted. Pairs
// are left out, and counted apart, when the answer texts differ (the
// questions in `changed_texts`: an answer replaced after it was copied) or,
// failing that, when either judgement failed.
struct Agreement {
    std::size_t agreed = 0;
    std::size_t total = 0;
    std::optional<double> kappa;
    std::size_t without_judgement = 0;
    std::size_t changed_answers = 0;
};

Agreement judge_agreement(const std::vector<GradedAnswer>& a, const std::vector<GradedAnswer>& b,
                          const std::set<QuestionKey>& changed_texts = {});

// "Judges agree on 87 of 100 answers (87.0%); Cohen's κ 0.78", κ with two
// decimals; "… Cohen's κ undefined (one verdict throughout)" without κ
// ("… undefined (no answers compared)" when every pair was left out);
// then what was left out: "; 9 answers without a judgement left out",
// "; 20 answers changed since they were copied left out".
std::string agreement_line(const Agreement& agreement);

// "; 9 answers without a judgement": the pairs of a comparison counted
// apart, or nothing when there are none ("1 answer without a judgement").
std::string without_judgement_text(std::size_t count);

// Strict: an interval that touches 0 is no clear difference.
Outcome outcome_of(const Interval& difference);

// Shown numbers have one decimal, rounded like the scores beside them.
// "70.1 – 78.0".
std::string format_interval(const Interval& interval);
// "+4.5", "-2.0", "0.0": a difference with its sign.
std::string format_signed(double difference);
// "+1.2 – +7.8".
std::string format_signed_interval(const Interval& difference);

}  // namespace olb::scoring
