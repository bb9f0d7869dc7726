#pragma once
// One question of a run, asked and judged on one worker's connections: the
// model call (timed; with retries, the last attempt), then the judge call
// on the answer, also when the answer is an error text. A re-judging reads
// the answer stored by an earlier run instead (its text, thought process,
// time and the model's token counts; an error text stays one) and calls no
// model: only the judge's failure makes such a question fail. A failed model
// call gives the answer "[ERROR: {message}]", a failed judge call the
// verdict REFUSED with "Judge error: {message}"; each failure is reported
// as a red line through `print`, each retry as a dim one. Messages longer
// than 2,000 code points are cut.
//
// Runs on any thread: it reaches the screen only through `print`. Throws
// util::Interrupted (Ctrl+C, or the thread's stop flag), never taken for a
// failed call, and what StoredAnswers::read throws.
#include <cstdint>
#include <functional>
#include <string>

#include "backends/llm_backend.h"
#include "run/question_set.h"
#include "run/retries.h"
#include "run/stored_answers.h"
#include "scoring/judge.h"
#include "store/results_db.h"

namespace olb::run {

// The connections one worker asks and judges with.
struct QuestionClients {
    backends::LLMBackend* model_backend;  // null when the answers are stored ones
    scoring::Judge& judge;
};

struct QuestionCall {
    const QuestionClients& clients;
    const std::string& model;
    const RetryPolicy& retry;
    std::function<void(std::string markup)> print;
    std::function<void()> rate_limited;  // a call was answered 429
    // When given, each answer is read from here and the model is not called.
    const StoredAnswers* stored_answers = nullptr;
};

struct GradedAnswer {
    store::NewResponse response;
    bool failed = false;        // the model call or the judge call failed
    bool rate_limited = false;  // a call was answered 429 on the way
};

GradedAnswer ask_and_grade(const QuestionCall& call, const Question& question, int tier,
                           std::int64_t run_id);

}  // namespace olb::run
