#include "run/stored_answers.h"

#include <stdexcept>

#include <fmt/format.h>

namespace olb::run {

StoredAnswers::StoredAnswers(const store::ResultsDB& db, std::int64_t run_id)
    : db_(db), run_id_(run_id) {
    for (store::AnsweredQuestion& answered : db_.get_answered_questions(run_id)) {
        tiers_.try_emplace(std::move(answered.question_id), answered.tier);
    }
}

std::optional<int> StoredAnswers::tier_of(const std::string& question_id) const {
    const auto found = tiers_.find(question_id);
    return found == tiers_.end() ? std::nullopt : std::optional(found->second);
}

store::Response StoredAnswers::read(const std::string& question_id) const {
    const std::optional<int> tier = tier_of(question_id);
    std::optional<store::Response> answer =
        tier ? db_.read_answer(run_id_, question_id, *tier) : std::nullopt;
    if (!answer) {
        throw std::runtime_error(
            fmt::format("Run #{} no longer holds an answer to question {}.", run_id_, question_id));
    }
    return std::move(*answer);
}

}  // namespace olb::run
