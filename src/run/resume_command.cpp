/*
 * Builds the lines a user can paste to take up a run again, and the replies for when nothing is
 * left to do. repeated_settings reduces the full settings to those worth repeating, and
 * continue_command appends an option for each one present.
 */
#include "run/resume_command.h"

#include <fmt/format.h>

#include "util/version.h"

namespace olb::run {
namespace {

// A value given explicitly is repeated even when it equals the default, since the configuration
// might otherwise supply another one. A value that was not given is repeated only if it differs
// from the default.
std::optional<int> repeated(bool given, int value, int fallback) {
    return given || value != fallback ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

RepeatedSettings repeated_settings(const RunSettings& settings) {
    return {repeated(settings.concurrency_given, settings.concurrency, config::DEFAULT_CONCURRENCY),
            repeated(settings.retries_given, settings.retry.retries, config::DEFAULT_RETRIES),
            repeated(settings.max_consecutive_errors_given, settings.max_consecutive_errors,
                     config::DEFAULT_MAX_CONSECUTIVE_ERRORS)};
}

// Run 12 with concurrency 4 and no other setting gives "olb-runner continue 12 --concurrency 4".
std::string continue_command(std::int64_t run_id, const RepeatedSettings& settings) {
    std::string line = fmt::format("{} continue {}", util::PROGRAM_NAME, run_id);
    if (settings.concurrency) {
        line += fmt::format(" --concurrency {}", *settings.concurrency);
    }
    if (settings.retries) {
        line += fmt::format(" --retries {}", *settings.retries);
    }
    if (settings.max_consecutive_errors) {
        line += fmt::format(" --max-consecutive-errors {}", *settings.max_consecutive_errors);
    }
    return line;
}

std::string retry_errors_command(std::int64_t run_id, const RepeatedSettings& settings) {
    return continue_command(run_id, settings) + " --retry-errors";
}

std::string nothing_to_continue_line(std::int64_t run_id) {
    return fmt::format("Run #{} is complete; nothing to continue.", run_id);
}

std::string nothing_to_ask_again_line(std::int64_t run_id, bool rejudging) {
    return fmt::format("Run #{} has no failed {}; nothing to ask again.", run_id,
                       rejudging ? "judgements" : "answers");
}

}  // namespace olb::run
