#include "run/resume_command.h"

#include <gtest/gtest.h>

namespace olb::run {
namespace {

TEST(ResumeCommand, ListsTheRunsOptionsAndQuotesWordsAShellWouldChange) {
    ResumeTarget target;
    target.model = "meta-llama/llama-3.1-8b-instruct:free";
    target.backend = "openrouter";
    target.benchmark_version = "1.2.0";
    EXPECT_EQ(resume_command(target),
              "olb-runner test --model meta-llama/llama-3.1-8b-instruct:free --backend openrouter "
              "--benchmark-version 1.2.0 --resume");

    target.model = "it's a $model";
    target.judge_model = "judge model";
    target.judge_backend = "ollama";
    EXPECT_EQ(resume_command(target),
              "olb-runner test --model 'it'\\''s a $model' --backend openrouter "
              "--benchmark-version 1.2.0 --judge-model 'judge model' --judge-backend ollama "
              "--resume");

    target.model = "";
    target.judge_model = "";
    target.judge_backend = std::nullopt;
    EXPECT_EQ(resume_command(target),
              "olb-runner test --model '' --backend openrouter --benchmark-version 1.2.0 --resume");

    // A parallel run with retries continues as one.
    target.model = "m";
    target.concurrency = 8;
    target.retries = 3;
    EXPECT_EQ(resume_command(target),
              "olb-runner test --model m --backend openrouter --benchmark-version 1.2.0 "
              "--concurrency 8 --retries 3 --resume");
}

TEST(RejudgeCommand, NamesTheSourceRunAndTheJudgeAndQuotesAsForARun) {
    EXPECT_EQ(rejudge_command({7, "openai/gpt-4o", "openrouter"}),
              "olb-runner rejudge --run 7 --judge-model openai/gpt-4o --judge-backend openrouter "
              "--resume");
    EXPECT_EQ(rejudge_command({7, "it's judge", "lmstudio", 16, 2}),
              "olb-runner rejudge --run 7 --judge-model 'it'\\''s judge' --judge-backend lmstudio "
              "--concurrency 16 --retries 2 --resume");
}

// What finishes a stored run: a re-judging is continued by rejudge (test
// would call the model), any other run by test.
TEST(ContinueCommand, FollowsTheKindOfRun) {
    store::TestRun run;
    run.model = "m";
    run.backend = "ollama";
    run.benchmark_version = "2.0.0";
    run.judge_model = "j";
    run.judge_backend = "openai";
    EXPECT_EQ(continue_command(run),
              "olb-runner test --model m --backend ollama --benchmark-version 2.0.0 "
              "--judge-model j --judge-backend openai --resume");
    run.source_run_id = 3;
    EXPECT_EQ(continue_command(run),
              "olb-runner rejudge --run 3 --judge-model j --judge-backend openai --resume");
}

}  // namespace
}  // namespace olb::run
