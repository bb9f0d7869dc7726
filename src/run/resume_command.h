#pragma once
// The command line that continues an incomplete run:
// "olb-runner test --model M --backend B --benchmark-version V --resume",
// with "--judge-model" and "--judge-backend" when they are given and
// "--concurrency" and "--retries" when they are not the defaults. Words
// that a POSIX shell would split or expand are single-quoted, so the line
// can be pasted as it is. Never throws beyond allocation failures.
#include <cstdint>
#include <optional>
#include <string>

#include "store/results_db.h"

namespace olb::run {

struct ResumeTarget {
    std::string model;
    std::string backend;
    std::string benchmark_version;
    std::optional<std::string> judge_model;
    std::optional<std::string> judge_backend;
    int concurrency = 1;
    int retries = 0;
};

std::string resume_command(const ResumeTarget& target);

// What continues an unfinished re-judging of run `source_run_id`.
struct RejudgeTarget {
    std::int64_t source_run_id = 0;
    std::string judge_model;
    std::string judge_backend;
    int concurrency = 1;
    int retries = 0;
};

// "olb-runner rejudge --run N --judge-model M --judge-backend B --resume",
// with "--concurrency" and "--retries" when they are not the defaults;
// words quoted as resume_command quotes them.
std::string rejudge_command(const RejudgeTarget& target);

// The command that finishes an incomplete stored run, from its row: the
// rejudge command of a re-judging (its source run, its judge), else the
// test command with the run's model, backend, version and judge.
std::string continue_command(const store::TestRun& run);

}  // namespace olb::run
