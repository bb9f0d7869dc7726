#include "run/resume_command.h"

#include <gtest/gtest.h>

namespace olb::run {
namespace {

// The pasted line names the run by its number and repeats the run settings
// it is given, in a fixed order.
TEST(ContinueCommand, NamesTheRunAndRepeatsTheSettingsGiven) {
    EXPECT_EQ(continue_command(12), "olb-runner continue 12");
    EXPECT_EQ(retry_errors_command(12), "olb-runner continue 12 --retry-errors");
    EXPECT_EQ(continue_command(7, {8, 3, 0}),
              "olb-runner continue 7 --concurrency 8 --retries 3 --max-consecutive-errors 0");
    EXPECT_EQ(retry_errors_command(7, {std::nullopt, 2, std::nullopt}),
              "olb-runner continue 7 --retries 2 --retry-errors");
}

// A setting is repeated when it was given (even at its default, which the
// configuration may not hold) or when it is not the built-in default.
TEST(ContinueCommand, RepeatsGivenSettingsAndThoseOffTheirDefaults) {
    struct Case {
        const char* name;
        RunRequest request;
        config::DefaultsConfig defaults;
        const char* line;
    };
    RunRequest given;
    given.concurrency = 1;
    given.max_consecutive_errors = 5;
    config::DefaultsConfig configured;
    configured.concurrency = 6;
    configured.retries = 2;
    const Case cases[] = {
        {"nothing given, defaults", {}, {}, "olb-runner continue 3"},
        {"given at the default", given, configured,
         "olb-runner continue 3 --concurrency 1 --retries 2 --max-consecutive-errors 5"},
        {"from the configuration",
         {},
         configured,
         "olb-runner continue 3 --concurrency 6 --retries 2"},
    };
    for (const Case& c : cases) {
        config::Config config;
        config.defaults = c.defaults;
        const RunSettings settings = resolve_run_settings(c.request, config);
        EXPECT_EQ(continue_command(3, repeated_settings(settings)), c.line) << c.name;
    }
}

TEST(ContinueCommand, LinesOfNothingToDo) {
    EXPECT_EQ(nothing_to_continue_line(4), "Run #4 is complete; nothing to continue.");
    EXPECT_EQ(nothing_to_ask_again_line(4, false),
              "Run #4 has no failed answers; nothing to ask again.");
    EXPECT_EQ(nothing_to_ask_again_line(4, true),
              "Run #4 has no failed judgements; nothing to ask again.");
}

}  // namespace
}  // namespace olb::run
