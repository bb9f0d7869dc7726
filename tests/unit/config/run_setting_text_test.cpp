// A run setting typed as text: the option's value and the menu's answer.
#include "config/run_setting_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace olb::config {
namespace {

// Refusals come in two wordings. Text that does not read as an int gets "expected a whole number",
// and that includes the twenty nines, which overflow; a number that reads but falls outside the
// range also gets the bounds, as "-1" does for retries. A minus sign is therefore read while a
// plus sign is not, and "064" is decimal 64, not octal 52.
TEST(RunSettingText, ReadsWholeNumbersInTheSettingsBounds) {
    struct Case {
        const RunSettingRange* range;
        const char* text;
        std::optional<int> value;  // absent: refused with `message`
        const char* message;
    };
    const Case cases[] = {
        {&CONCURRENCY_RANGE, "1", 1, ""},
        {&CONCURRENCY_RANGE, "064", 64, ""},
        {&RETRIES_RANGE, "0", 0, ""},
        {&MAX_CONSECUTIVE_ERRORS_RANGE, "1000", 1000, ""},
        {&CONCURRENCY_RANGE, "0", std::nullopt,
         "Invalid value '0' for --concurrency: expected a whole number from 1 to 64."},
        {&RETRIES_RANGE, "-1", std::nullopt,
         "Invalid value '-1' for --retries: expected a whole number from 0 to 10."},
        {&MAX_CONSECUTIVE_ERRORS_RANGE, "99999999999999999999", std::nullopt,
         "Invalid value '99999999999999999999' for --max-consecutive-errors: expected a whole "
         "number."},
        {&CONCURRENCY_RANGE, "", std::nullopt,
         "Invalid value '' for --concurrency: expected a "
         "whole number."},
        {&CONCURRENCY_RANGE, "+2", std::nullopt,
         "Invalid value '+2' for --concurrency: expected a whole number."},
        {&CONCURRENCY_RANGE, "2.0", std::nullopt,
         "Invalid value '2.0' for --concurrency: expected a whole number."},
    };
    for (const Case& c : cases) {
        if (c.value) {
            EXPECT_EQ(read_run_setting(*c.range, c.text), *c.value) << c.text;
            continue;
        }
        try {
            read_run_setting(*c.range, c.text);
            // Reached only if the call returned. Without it, a wrongly accepted value would pass
            // the test, because the checks on the message sit in the catch block.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace olb::config
