// A run's usage as the terminal and the report show it.
#include "present/run_usage_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace olb::present {
namespace {

// Checks the text a run's token and time figures turn into, from single numbers up to the printed
// block. The two formatters are tested alone, then run_usage_lines on full, partial and empty
// usage, then print_run_usage on a plain and a styled console. value_of links a case to its line
// by label. A missing label is recorded as a failure there and the empty string returned, so the
// test carries on.
std::string value_of(const std::vector<UsageLine>& lines, const std::string& label) {
    for (const UsageLine& line : lines) {
        if (line.label == label) {
            return line.value;
        }
    }
    ADD_FAILURE() << "no line " << label;
    return {};
}

TEST(RunUsageText, CountsGetThousandsSeparators) {
    // The smallest value has no positive counterpart in 64 bits, so a formatter that negated the
    // count before grouping its digits would overflow on it.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(format_count(count), text) << count;
    }
}

TEST(RunUsageText, TimesReadInMillisecondsUnderASecond) {
    // 1250 ms is exactly 1.25 s, a tie that reads 1.2 and not 1.3. Seconds get no thousands
    // separator: 1234567 ms is 1234.6 s.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 ms"},     {820, "820 ms"},   {999, "999 ms"},       {1000, "1.0 s"},
        {1250, "1.2 s"}, {12345, "12.3 s"}, {1234567, "1234.6 s"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(format_milliseconds(ms), text) << ms;
    }
}

TEST(RunUsageText, EachFigureReadsAsKnownPartlyKnownOrUnknown) {
    struct Case {
        const char* name;
        store::RunUsage usage;
        const char* label;
        const char* value;
        bool known;
    };
    store::RunUsage all;
    all.model_input_tokens = 12345;
    all.model_output_tokens = 6789;
    all.judge_input_tokens = 100;
    all.judge_output_tokens = 20;
    all.answer_time_ms_median = 820;
    all.answer_time_ms_p95 = 3400;
    all.judge_time_ms_median = 1500;
    all.wall_time_s = 247.3;
    // The copy keeps both model sums, so its model line still shows them and adds the 3 uncounted
    // answers after a semicolon. With one judge sum gone that line still counts as known.
    store::RunUsage some = all;
    some.answers_without_model_tokens = 3;
    some.judge_output_tokens.reset();
    some.answers_without_judge_tokens = 1;
    some.wall_time_s = 12.34;
    const store::RunUsage none;
    // 247.3 s reads as 0:04:07, four minutes and seven whole seconds, while 12.34 s stays in
    // seconds as 12.3 s.
    const Case cases[] = {
        {"both counts", all, "Model tokens", "12,345 in · 6,789 out", true},
        {"answers without a count", some, "Model tokens",
         "12,345 in · 6,789 out; 3 answers without a count", true},
        {"one sum unknown, one answer", some, "Judge tokens",
         "100 in · unknown out; 1 answer without a count", true},
        {"no count at all is unknown, not 0", none, "Model tokens", "unknown", false},
        {"times", all, "Answer time", "820 ms median · 3.4 s p95", true},
        {"judge time", all, "Judge time", "1.5 s median", true},
        {"no time", none, "Answer time", "unknown", false},
        {"a long wall time as a duration", all, "Start to finish", "0:04:07", true},
        {"a short one in seconds", some, "Start to finish", "12.3 s", true},
        {"incomplete", none, "Start to finish", "run not complete", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = run_usage_lines(c.usage);
        // Five lines are expected even for an empty usage: a figure without data says so instead
        // of disappearing.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(value_of(lines, c.label), c.value);
        for (const UsageLine& line : lines) {
            // A label that matches nothing would pass this loop silently; the value_of call above
            // is what reports it.
            if (line.label == c.label) {
                EXPECT_EQ(line.known, c.known);
            }
        }
    }
}

TEST(RunUsageText, PrintsAnAlignedBlockWithUnknownDimmed) {
    store::RunUsage usage;
    usage.model_input_tokens = 1500;
    usage.model_output_tokens = 20;
    std::ostringstream plain;
    term::Console console(plain, false);
    print_run_usage(console, usage);
    // The longest label, "Start to finish", has 15 characters and two spaces follow it, so "Model
    // tokens" with its 12 is padded by five to reach the same column.
    EXPECT_EQ(plain.str(),
              "\nUsage:\n"
              "  Model tokens     1,500 in · 20 out\n"
              "  Judge tokens     unknown\n"
              "  Answer time      unknown\n"
              "  Judge time       unknown\n"
              "  Start to finish  run not complete\n");

    std::ostringstream styled;
    term::Console colour(styled, true, true, 80);
    print_run_usage(colour, usage);
    const std::string text = styled.str();
    // The dim sequence comes after the padding, so its invisible characters do not shift the
    // column.
    EXPECT_NE(text.find("Judge tokens     \x1b[2munknown"), std::string::npos) << text;
    EXPECT_NE(text.find("Model tokens     1,500"), std::string::npos) << text;
}

}  // namespace
}  // namespace olb::present
