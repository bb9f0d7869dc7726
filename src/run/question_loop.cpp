#include "run/question_loop.h"

#include <chrono>
#include <exception>

#include "scoring/tiers.h"
#include "util/cap_text.h"
#include "util/interrupt.h"
#include "util/utf8.h"

namespace olb::run {
namespace {

struct Answer {
    std::string text;
    std::optional<std::string> thought_process;
    std::int64_t response_time_ms = 0;
};

std::string message_of(const std::exception& error) {
    return util::cap_text(util::repair_utf8(error.what()), util::ERROR_TEXT_LIMIT);
}

Answer ask_model(const QuestionLoop& loop, const Question& question) {
    Answer answer;
    std::optional<std::string> failure;
    const auto started = std::chrono::steady_clock::now();
    try {
        backends::CompletionResult result =
            loop.model_backend.complete({{"user", question.content}}, loop.model);
        answer.text = std::move(result.text);
        answer.thought_process = std::move(result.thought_process);
    } catch (const std::exception& error) {
        // A backend that wrapped the interrupt in its own error must not
        // turn Ctrl+C into a stored failure.
        util::throw_if_interrupted();
        failure = message_of(error);
    }
    answer.response_time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
    if (failure) {
        loop.progress.print("[red]Error getting response for question " +
                            term::escape(question.id) + ": " + term::escape(*failure) + "[/]");
        answer.text = "[ERROR: " + *failure + "]";
    }
    return answer;
}

scoring::Verdict grade(const QuestionLoop& loop, const Question& question,
                       const std::string& answer_text) {
    try {
        return loop.judge.evaluate(question.document, answer_text);
    } catch (const std::exception& error) {
        util::throw_if_interrupted();
        const std::string message = message_of(error);
        loop.progress.print("[red]Error judging question " + term::escape(question.id) + ": " +
                            term::escape(message) + "[/]");
        return {"REFUSED", "Judge error: " + message};
    }
}

}  // namespace

void ask_open_questions(const QuestionLoop& loop, const QuestionSet& set,
                        const std::set<std::string>& answered) {
    for (const scoring::Tier& each : scoring::TIERS) {
        const int tier = each.number;
        std::vector<const Question*> open;
        int already_answered = 0;
        for (const Question& question : set.questions) {
            if (question.tier != tier) {
                continue;
            }
            if (answered.count(question.id) != 0) {
                ++already_answered;
            } else {
                open.push_back(&question);
            }
        }
        loop.progress.start_tier(tier, already_answered);
        for (const Question* question : open) {
            util::throw_if_interrupted();
            Answer answer = ask_model(loop, *question);
            scoring::Verdict verdict = grade(loop, *question, answer.text);

            store::NewResponse response;
            response.run_id = loop.run_id;
            response.question_id = question->id;
            response.tier = tier;
            response.category = question->category;
            response.response_text = std::move(answer.text);
            response.verdict = verdict.verdict;
            response.judge_reasoning = std::move(verdict.reasoning);
            response.thought_process = std::move(answer.thought_process);
            response.response_time_ms = answer.response_time_ms;
            loop.db.add_response(response);
            loop.progress.advance();
        }
    }
}

}  // namespace olb::run
