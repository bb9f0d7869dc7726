#pragma once
// The command line that continues an incomplete run:
// "olb-runner test --model M --backend B --benchmark-version V --resume",
// with "--judge-model" and "--judge-backend" when they are given and
// "--concurrency" and "--retries" when they are not the defaults. Words
// that a POSIX shell would split or expand are single-quoted, so the line
// can be pasted as it is. Never throws.
#include <optional>
#include <string>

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

}  // namespace olb::run
