#include "run/resume_command.h"

#include <algorithm>

#include "util/version.h"

namespace olb::run {
namespace {

bool plain_word(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_./:@+=,%").find(c) != std::string_view::npos;
    });
}

std::string shell_word(const std::string& word) {
    if (plain_word(word)) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// " --concurrency C --retries R", each when it is not the default.
std::string run_setting_options(int concurrency, int retries) {
    std::string options;
    if (concurrency != 1) {
        options += " --concurrency " + std::to_string(concurrency);
    }
    if (retries != 0) {
        options += " --retries " + std::to_string(retries);
    }
    return options;
}

}  // namespace

std::string resume_command(const ResumeTarget& target) {
    std::string line = std::string(util::PROGRAM_NAME) + " test --model " +
                       shell_word(target.model) + " --backend " + shell_word(target.backend) +
                       " --benchmark-version " + shell_word(target.benchmark_version);
    if (target.judge_model && !target.judge_model->empty()) {
        line += " --judge-model " + shell_word(*target.judge_model);
    }
    if (target.judge_backend && !target.judge_backend->empty()) {
        line += " --judge-backend " + shell_word(*target.judge_backend);
    }
    return line + run_setting_options(target.concurrency, target.retries) + " --resume";
}

std::string rejudge_command(const RejudgeTarget& target) {
    return std::string(util::PROGRAM_NAME) + " rejudge --run " +
           std::to_string(target.source_run_id) + " --judge-model " +
           shell_word(target.judge_model) + " --judge-backend " + shell_word(target.judge_backend) +
           run_setting_options(target.concurrency, target.retries) + " --resume";
}

std::string continue_command(const store::TestRun& run) {
    if (run.source_run_id) {
        return rejudge_command(
            {*run.source_run_id, run.judge_model, run.judge_backend.value_or("")});
    }
    ResumeTarget target;
    target.model = run.model;
    target.backend = run.backend;
    target.benchmark_version = run.benchmark_version;
    target.judge_model = run.judge_model;
    target.judge_backend = run.judge_backend;
    return resume_command(target);
}

}  // namespace olb::run
