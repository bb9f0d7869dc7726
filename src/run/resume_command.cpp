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
    if (target.concurrency != 1) {
        line += " --concurrency " + std::to_string(target.concurrency);
    }
    if (target.retries != 0) {
        line += " --retries " + std::to_string(target.retries);
    }
    return line + " --resume";
}

}  // namespace olb::run
