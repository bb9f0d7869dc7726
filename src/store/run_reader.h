#pragma once
// RunReader: one run's stored rows read over one connection in one read
// transaction, so that the counts and the answers read from it agree while
// another program writes to the file. The answers are handed over one at a
// time, so a reader of a large run never holds them all.
//
// Throws SQLite::Exception when the file cannot be opened or read.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scoring/statistics.h"
#include "scoring/tiers.h"
#include "store/results_db.h"

namespace olb::store {

// The tier and verdict of one stored answer.
struct TierVerdict {
    int tier = 0;
    std::string verdict;
};

class RunReader {
  public:
    explicit RunReader(const ResultsDB& db);
    ~RunReader();

    std::optional<TestRun> run(std::int64_t run_id);
    // The tier and verdict of every answer of the run.
    std::vector<TierVerdict> verdicts(std::int64_t run_id);
    // The first question (in storing order) that the run holds more than
    // one answer to, if any.
    std::optional<std::string> question_answered_twice(std::int64_t run_id);
    // The verdict tallies of the run's answers per tier.
    scoring::TierTallies tallies(std::int64_t run_id);
    // Question id, tier, verdict and whether the judgement failed of every
    // answer of the run, ordered by tier, then in storing order.
    std::vector<scoring::GradedAnswer> graded_answers(std::int64_t run_id);
    // The questions both runs answered with different answer texts
    // (store::CHANGED_ANSWER_TEXTS).
    std::set<scoring::QuestionKey> changed_answer_texts(std::int64_t run_a, std::int64_t run_b);
    // Every answer of the run, ordered by tier, then id, one at a time.
    void for_each_response(std::int64_t run_id, const std::function<void(Response&&)>& each);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace olb::store
