#pragma once
// StoredAnswers: the answers of an earlier run that a re-judging grades
// again. It keeps only which question each answer belongs to and its tier;
// an answer's texts are read from the database when a worker grades it and
// let go once the new answer is stored, so a re-judging holds as many
// answers as it has questions in flight, whatever the size of the run.
//
// The constructor throws what the store throws; read() is safe on any
// thread and throws std::runtime_error when the run no longer holds the
// answer, and what the store throws.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "store/results_db.h"

namespace olb::run {

class StoredAnswers {
  public:
    // The answers of run `run_id` of `db`: the first one to each question,
    // in tier order, then in storing order (as a comparison pairs them).
    StoredAnswers(const store::ResultsDB& db, std::int64_t run_id);

    bool empty() const { return answers_.empty(); }
    // The tier of the stored answer to `question_id`, if the run holds one.
    std::optional<int> tier_of(const std::string& question_id) const;
    // The stored answer to `question_id`, read now.
    store::Response read(const std::string& question_id) const;

  private:
    store::ResultsDB db_;
    std::int64_t run_id_ = 0;
    std::unordered_map<std::string, store::AnsweredQuestion> answers_;
};

}  // namespace olb::run
