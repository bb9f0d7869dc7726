/*
 * Turns one question into one row ready to store. ask_and_grade gets the answer, either from
 * ask_model or from the stored answers of an earlier run, passes its text to grade, and moves both
 * results into the response. Both calls go through with_retries with the same observer, which
 * reports waits and records a 429 in the result. Failed calls become texts and a failed flag
 * instead of exceptions, while an interrupt always leaves as an exception.
 */
#include "run/question_worker.h"

#include <chrono>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "term/console.h"
#include "util/cap_text.h"
#include "util/interrupt.h"
#include "util/utf8.h"

namespace olb::run {
namespace {

struct Answer {
    std::string text;
    std::optional<std::string> thought_process;
    std::int64_t response_time_ms = 0;
    backends::TokenCounts tokens;
    bool failed = false;
};

// On failure the verdict is still filled in, so the caller can store it without a special case.
struct Grade {
    scoring::Verdict verdict;
    std::int64_t judge_time_ms = 0;
    bool failed = false;
};

std::int64_t milliseconds_since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
}

// Repairs the bytes before cutting, so the length limit is applied to valid UTF-8.
std::string message_of(const std::exception& error) {
    return util::cap_text(util::repair_utf8(error.what()), util::ERROR_TEXT_LIMIT);
}

// The callbacks hold references to the call, the question and the flag, so all three must outlive
// the observer. The flag is set once and not cleared, so a 429 followed by a successful retry
// still shows.
RetryObserver observer_for(const QuestionCall& call, const Question& question, bool& rate_limited) {
    RetryObserver observer;
    observer.rate_limited = [&call, &rate_limited] {
        rate_limited = true;
        if (call.rate_limited) {
            call.rate_limited();
        }
    };
    observer.retrying = [&call, &question](std::chrono::milliseconds wait,
                                           const std::string& reason) {
        // The whole formatted text is escaped, so brackets in the id or the reason are not read as
        // markup. A wait of 1500 ms is shown as "1.5 s".
        call.print("[dim]" +
                   term::escape(fmt::format("Retrying question {} in {:.1f} s ({})", question.id,
                                            static_cast<double>(wait.count()) / 1000, reason)) +
                   "[/]");
    };
    return observer;
}

// Needs a non-null model_backend, which is why ask_and_grade comes here only when there are no
// stored answers.
Answer ask_model(const QuestionCall& call, const Question& question,
                 const RetryObserver& observer) {
    Answer answer;
    std::optional<std::string> failure;
    auto started = std::chrono::steady_clock::now();
    try {
        with_retries(call.retry, observer, [&] {
            // Restarted on each attempt, so the measured time leaves out earlier attempts and the
            // waits between them. If the first attempt fails after 9 s and the second answers in 2
            // s, about 2 s are recorded.
            started = std::chrono::steady_clock::now();
            backends::CompletionResult result =
                call.clients.model_backend->complete({{"user", question.content}}, call.model);
            answer.text = std::move(result.text);
            answer.thought_process = std::move(result.thought_process);
            answer.tokens = result.tokens;
        });
    } catch (const std::exception& error) {
        // A backend that wrapped the interrupt in its own error must not
        // turn Ctrl+C into a stored failure.
        util::throw_if_interrupted();
        failure = message_of(error);
    }
    answer.response_time_ms = milliseconds_since(started);
    if (failure) {
        call.print("[red]Error getting response for question " + term::escape(question.id) + ": " +
                   term::escape(*failure) + "[/]");
        // The error text takes the place of the answer and goes to the judge like any other, so a
        // failed question still gets a verdict and a row.
        answer.text = "[ERROR: " + *failure + "]";
        answer.failed = true;
    }
    return answer;
}

Grade grade(const QuestionCall& call, const Question& question, const std::string& answer_text,
            const RetryObserver& observer) {
    Grade graded;
    // Measured like the model's call: the last attempt, failed or not.
    auto started = std::chrono::steady_clock::now();
    try {
        with_retries(call.retry, observer, [&] {
            started = std::chrono::steady_clock::now();
            // The judge gets the question object as received, not just the content the model was
            // asked.
            graded.verdict = call.clients.judge.evaluate(question.document, answer_text);
        });
        graded.judge_time_ms = milliseconds_since(started);
        return graded;
    } catch (const std::exception& error) {
        util::throw_if_interrupted();
        const std::string message = message_of(error);
        call.print("[red]Error judging question " + term::escape(question.id) + ": " +
                   term::escape(message) + "[/]");
        // The empty last member leaves the judge's token counts at their defaults, as no usable
        // reply came back.
        graded.verdict = {"REFUSED", "Judge error: " + message, {}};
        graded.judge_time_ms = milliseconds_since(started);
        graded.failed = true;
        return graded;
    }
}

// The answer an earlier run stored, its texts taken over. A stored error is
// copied as it is; it is not this run's failure (asking again would not
// change it), so only the judge's failure counts for the stop rule.
Answer stored_answer(store::Response&& stored) {
    // The answer time stays 0 here: the caller takes it from the stored row itself, where it may
    // be absent.
    Answer answer;
    answer.text = std::move(stored.response_text);
    answer.thought_process = std::move(stored.thought_process);
    answer.tokens = {stored.model_input_tokens, stored.model_output_tokens};
    return answer;
}

}  // namespace

GradedAnswer ask_and_grade(const QuestionCall& call, const Question& question, int tier,
                           std::int64_t run_id) {
    GradedAnswer graded;
    // Bound to the flag inside the result, so a 429 from the model or from the judge reaches the
    // caller.
    const RetryObserver observer = observer_for(call, question, graded.rate_limited);
    std::optional<std::string> category = question.category;
    Answer answer;
    std::optional<std::int64_t> answer_time;
    if (call.stored_answers) {
        store::Response stored = call.stored_answers->read(question.id);
        // The time and the category are taken before the row is handed over to be moved from. The
        // stored category replaces the question's own, even when it is absent.
        answer_time = stored.response_time_ms;
        category = std::move(stored.category);
        answer = stored_answer(std::move(stored));
    } else {
        answer = ask_model(call, question, observer);
        answer_time = answer.response_time_ms;
    }
    // Has to run before the answer's text is moved into the response below, or the judge would get
    // a moved-from string.
    Grade grade_of_answer = grade(call, question, answer.text, observer);

    store::NewResponse& response = graded.response;
    response.run_id = run_id;
    response.question_id = question.id;
    response.tier = tier;
    response.category = std::move(category);
    response.response_text = std::move(answer.text);
    response.verdict = std::move(grade_of_answer.verdict.verdict);
    response.judge_reasoning = std::move(grade_of_answer.verdict.reasoning);
    response.thought_process = std::move(answer.thought_process);
    response.response_time_ms = answer_time;
    response.model_input_tokens = answer.tokens.input;
    response.model_output_tokens = answer.tokens.output;
    response.judge_input_tokens = grade_of_answer.verdict.tokens.input;
    response.judge_output_tokens = grade_of_answer.verdict.tokens.output;
    response.judge_time_ms = grade_of_answer.judge_time_ms;
    graded.failed = answer.failed || grade_of_answer.failed;
    return graded;
}

}  // namespace olb::run
