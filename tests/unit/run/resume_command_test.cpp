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

}  // namespace
}  // namespace olb::run
