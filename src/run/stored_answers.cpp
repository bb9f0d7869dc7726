/*
 * Builds an index from question id to stored entry at construction; `tier_of` answers from that
 * index alone, while `read` uses the entry to query the database on each call.
 */
#include "run/stored_answers.h"

#include <stdexcept>

#include <fmt/format.h>

namespace olb::run {

StoredAnswers::StoredAnswers(const store::ResultsDB& db, std::int64_t run_id)
    : db_(db), run_id_(run_id) {
    for (store::AnsweredQuestion& answered : db_.get_answered_questions(run_id)) {
        // Copied out first, because `answered` is moved from in the call that needs the key.
        const std::string question_id = answered.question_id;
        // An existing entry is left untouched, so later duplicates are dropped.
        answers_.try_emplace(question_id, std::move(answered));
    }
}

std::optional<int> StoredAnswers::tier_of(const std::string& question_id) const {
    const auto found = answers_.find(question_id);
    return found == answers_.end() ? std::nullopt : std::optional(found->second.tier);
}

store::Response StoredAnswers::read(const std::string& question_id) const {
    const auto found = answers_.find(question_id);
    // An unknown id and an answer gone since construction both end as nullopt, and so in the same
    // exception.
    std::optional<store::Response> answer =
        found == answers_.end() ? std::nullopt : db_.read_answer(run_id_, found->second);
    if (!answer) {
        throw std::runtime_error(
            fmt::format("Run #{} no longer holds an answer to question {}.", run_id_, question_id));
    }
    return std::move(*answer);
}

}  // namespace olb::run
