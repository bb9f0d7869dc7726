// Run numbers as people type them: the one reading the command line and
// the viewer share.
#include "store/run_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace olb::store {
namespace {

TEST(RunId, ReadsDecimalDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::optional<std::int64_t>> read;  // outer: a run number at all
    };
    const Case cases[] = {
        {"1", 1},
        {"01", 1},
        {"007", 7},
        {"0", 0},
        {"-3", -3},
        {"9223372036854775807", 9223372036854775807LL},
        // Whole numbers beyond 64 bits: no stored run.
        {"9223372036854775808", std::optional<std::int64_t>()},
        {"123456789012345678901234567890", std::optional<std::int64_t>()},
        // No run numbers.
        {"+1", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const std::optional<RunIdText> read = parse_run_id(c.text);
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (read) {
            EXPECT_EQ(read->value, *c.read);
        }
    }
}

}  // namespace
}  // namespace olb::store
