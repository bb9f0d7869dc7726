// The workers of a parallel run report how they ended even when nothing
// more can be queued: a worker whose question throws while its thread can
// no longer allocate still ends the run with that error, instead of ending
// the program or leaving the loop waiting for an answer that never comes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "run/question_loop.h"
#include "store/results_db.h"
#include "term/console.h"

namespace {

// Set on a thread whose allocations must fail from then on.
thread_local bool t_allocations_fail = false;

}  // namespace

// The program's allocation functions, replaced for this test program so a
// thread can make every allocation after a point fail. Once gcc inlines the
// replaced delete into a library's deallocation, it takes its free() for a
// mismatch with the standard new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (t_allocations_fail) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size > 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace olb::run {
namespace {

// Not a std::exception: no call handler takes it for a failed call.
struct Boom {};

// Answers every call (model and judge alike) with an accepted verdict; the
// model call of question "Q2" makes its thread unable to allocate, then throws.
class Backend : public backends::LLMBackend {
  public:
    backends::CompletionResult complete(const std::vector<backends::ChatMessage>& messages,
                                        const std::string&) override {
        if (messages.front().content.starts_with("Q2 ")) {
            t_allocations_fail = true;
            throw Boom{};
        }
        return {"VERDICT: ACCEPTED\nREASONING: Fine.", std::nullopt, false};
    }
    void close() override {}
};

TEST(QuestionLoop, AWorkerThatCanQueueNothingMoreStillEndsTheRunWithItsError) {
    fakes::TempDir home;
    store::ResultsDB db(home.path() / "results.db");
    const auto run = db.create_run("model", "lmstudio", "1.0.0", "judge");

    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    for (int i = 1; i <= 6; ++i) {
        questions.push_back({{"id", i}, {"tier", 1}, {"content", "Q" + std::to_string(i) + " ?"}});
    }
    const QuestionSet set = read_question_set({{"questions", questions}}, "1.0.0");

    std::ostringstream screen;
    term::Console console(screen, false);
    TierProgress progress(console, asked_tier_counts(set), 0);
    Backend model_a, model_b, judge_a_backend, judge_b_backend;
    scoring::Judge judge_a(judge_a_backend, "judge");
    scoring::Judge judge_b(judge_b_backend, "judge");
    QuestionLoop loop{{{&model_a, judge_a}, {&model_b, judge_b}},
                      "model",
                      db,
                      run.id,
                      progress,
                      0,
                      RetryPolicy{},
                      {}};

    EXPECT_THROW(ask_open_questions(loop, set, {}), Boom);
}

}  // namespace
}  // namespace olb::run
