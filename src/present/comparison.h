#pragma once
// Two stored runs side by side, as `compare`, the dashboard's comparison
// view and the report's comparison card show them: both runs read in one
// read transaction, their answers paired by question (scoring/statistics.h)
// and the comparison's JSON document.
//
// load_comparison throws RunNotFoundError for a run that is not stored and
// SQLite::Exception when the database cannot be read.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
    store::TestRun a;
    store::TestRun b;
    scoring::TierTallies tallies_a{};
    scoring::TierTallies tallies_b{};
    scoring::Comparison comparison;
    // How far the judges agree, when both runs hold the same answer texts
    // to every paired question (one run re-judged the other's answers);
    // none otherwise or when nothing pairs.
    std::optional<scoring::Agreement> agreement{};
};

RunComparison load_comparison(const store::ResultsDB& db, std::int64_t run_a, std::int64_t run_b);

// True when the run's stored score was not its fixed-weight score (its
// question set's own weights): a comparison still uses the fixed weights.
bool scored_with_other_weights(const store::TestRun& run, const scoring::TierTallies& tallies);

// "a_higher", "b_higher", "no_clear_difference".
std::string_view outcome_key(scoring::Outcome outcome);

// The sentence that says which run is higher and by how much: "Run #7
// scores higher by 4.5 points (95% interval 1.2 to 7.8).", "No clear
// difference: run #7 − run #5 = +0.8 points (95% interval -2.1 to +3.7)."
// or "No interval: too few paired answers."
std::string outcome_sentence(const scoring::Comparison& comparison, std::int64_t run_a,
                             std::int64_t run_b);

// The comparison document: `run_a`, `run_b` (the given run objects),
// `weights`, `questions`, `scores` (overall, tier1, tier2, tier3) and every
// changed question; numbers unrounded, null where nothing can be computed.
nlohmann::ordered_json comparison_json(const RunComparison& loaded, nlohmann::ordered_json run_a,
                                       nlohmann::ordered_json run_b);

}  // namespace olb::present
