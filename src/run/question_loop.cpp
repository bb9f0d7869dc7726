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
    bool failed = false;
};

struct Grade {
    scoring::Verdict verdict;
    bool failed = false;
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
        answer.failed = true;
    }
    return answer;
}

Grade grade(const QuestionLoop& loop, const Question& question, const std::string& answer_text) {
    try {
        return {loop.judge.evaluate(question.document, answer_text), false};
    } catch (const std::exception& error) {
        util::throw_if_interrupted();
        const std::string message = message_of(error);
        loop.progress.print("[red]Error judging question " + term::escape(question.id) + ": " +
                            term::escape(message) + "[/]");
        return {{"REFUSED", "Judge error: " + message}, true};
    }
}

// Failed answers wait here until a question succeeds (they are stored
// before it) or the loop ends; a streak that reaches the limit drops them.
class FailureStreak {
  public:
    explicit FailureStreak(const QuestionLoop& loop) : loop_(loop) {}

    // Stores the answer, or holds it back when it failed. True when the
    // streak has reached the limit.
    bool record(store::NewResponse response, bool failed) {
        if (failed) {
            held_.push_back(std::move(response));
            return loop_.max_consecutive_errors > 0 &&
                   static_cast<int>(held_.size()) >= loop_.max_consecutive_errors;
        }
        store_held();
        loop_.db.add_response(response);
        return false;
    }

    void store_held() {
        for (const store::NewResponse& response : held_) {
            loop_.db.add_response(response);
        }
        held_.clear();
    }

    int length() const { return static_cast<int>(held_.size()); }

  private:
    const QuestionLoop& loop_;
    std::vector<store::NewResponse> held_;
};

}  // namespace

LoopOutcome ask_open_questions(const QuestionLoop& loop, const QuestionSet& set,
                               const std::set<std::string>& answered) {
    FailureStreak streak(loop);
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
            Grade graded = grade(loop, *question, answer.text);
            scoring::Verdict& verdict = graded.verdict;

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
            const bool failed = answer.failed || graded.failed;
            if (streak.record(std::move(response), failed)) {
                return {true, streak.length()};
            }
            loop.progress.advance();
        }
        loop.progress.finish_tier();
    }
    streak.store_held();
    return {};
}

}  // namespace olb::run
