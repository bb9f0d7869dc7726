#pragma once
// Two stored runs side by side, as `compare`, the dashboard's comparison
// view and the report's comparison card show them: both runs read in one
// read transaction, their answers paired by question (scoring/statistics.h),
// how far their judges agree when they hold the same answers, and the
// comparison's JSON document, which `compare --json` prints and the viewer
// answers.
//
// load_comparison throws RunNotFoundError for a run that is not stored and
// SQLite::Exception when the database cannot be read.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "present/run_json.h"
#include "scoring/statistics.h"
#include "store/results_db.h"

namespace olb::present {

// "Test run #N not found."
class RunNotFoundError : public std::runtime_error {
  public:
    explicit RunNotFoundError(std::int64_t run_id);
    std::int64_t run_id() const { return run_id_; }

  private:
    std::int64_t run_id_;
};

struct RunComparison {
    // Each run as `results --run N --json` shows it.
    RunDetail a;
    RunDetail b;
    scoring::TierTallies tallies_a{};
    scoring::TierTallies tallies_b{};
    scoring::Comparison comparison;
    // How far the judges agree, when the runs hold the same answers by
    // descent (same_answers_by_descent); none otherwise or when nothing
    // pairs.
    std::optional<scoring::Agreement> agreement{};
};

RunComparison load_comparison(const store::ResultsDB& db, std::int64_t run_a, std::int64_t run_b);

// The run whose answers `run` holds: the end of its chain of source runs
// (itself when it asked its model). `find_run` reads a run by id; a source
// run that is not stored ends the chain with its id, and a chain that comes
// back on itself ends at its last run before a run seen already.
using FindRun = std::function<std::optional<store::TestRun>(std::int64_t)>;
std::int64_t answers_origin(const store::TestRun& run, const FindRun& find_run);

// True when both runs hold the same answers by descent: one is a
// re-judging of the other (at any depth), or both re-judge the same run.
bool same_answers_by_descent(const store::TestRun& a, const store::TestRun& b,
                             const FindRun& find_run);

// Fills `loaded.comparison` from both runs' answers and, when
// `same_answers`, `loaded.agreement` over the pairs whose answer texts did
// not change (`changed_texts` is read only then).
void compare_answers(RunComparison& loaded, const std::vector<scoring::GradedAnswer>& a,
                     const std::vector<scoring::GradedAnswer>& b, bool same_answers,
                     const std::function<std::set<scoring::QuestionKey>()>& changed_texts);

// True when the run's stored score was not its fixed-weight score (its
// question set's own weights): a comparison still uses the fixed weights.
bool scored_with_other_weights(const store::TestRun& run, const scoring::TierTallies& tallies);

// "a_higher", "b_higher", "no_clear_difference".
std::string_view outcome_key(scoring::Outcome outcome);

// The sentence that says which run is higher and by how much: "Run #7
// scores higher by 4.5 points (95% interval 1.2 to 7.8).", "No clear
// difference: run #7 − run #5 = +0.8 points (95% interval -2.1 to +3.7).",
// "No interval: too few paired answers in Tier 3." (the tiers with a single
// pair) or, when nothing pairs, "No interval: too few paired answers."
std::string outcome_sentence(const scoring::Comparison& comparison, std::int64_t run_a,
                             std::int64_t run_b);

// The comparison document: `run_a`, `run_b` (run_detail_json),
// `weights`, `questions`, `scores` (overall, tier1, tier2, tier3), every
// changed question and `agreement` (null when the runs do not hold the
// same answers); numbers unrounded, null where nothing can be computed.
nlohmann::ordered_json comparison_json(const RunComparison& loaded);

}  // namespace olb::present
