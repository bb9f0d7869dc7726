// The run settings of the configuration on the command line: `config`
// saving them without its dialogue, and `test` using them unless its own
// options are given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Left open inside `defaults`: the test appends the case's members and then "}}", which closes
// `defaults` and the whole object.
const char* const BASE =
    R"({"platform": {"api_key": "pk"}, "defaults": {"backend": "ollama", "judge_model": "jm")";
// No judge backend is set in BASE, so that line reads auto-detect. Setting lines are expected
// directly after the benchmark version.
const std::string DRY_RUN_TAIL =
    "  Backend: ollama\n  Judge Model: jm\n  Judge Backend: auto-detect\n"
    "  Benchmark version: latest\n";

struct DryRunCase {
    const char* name;
    // Spliced in right after the judge model, so a non-empty value has to begin with a comma; an
    // empty one still leaves valid JSON.
    std::string settings;  // members added to `defaults`
    std::vector<std::string> options;
    std::string lines;  // after "Benchmark version"
    // Compared with the whole of stderr, so the default empty string demands that the command
    // warns about nothing.
    std::string warnings = "";
};

class DryRunSettings : public ::testing::TestWithParam<DryRunCase> {};

TEST_P(DryRunSettings, ShowsTheSettingsInForceThatAreNotDefaults) {
    const DryRunCase& c = GetParam();
    Cli cli;
    cli.write_config(std::string(BASE) + c.settings + "}}");
    std::vector<std::string> args = {"test", "--model", "m", "--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli.run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The match runs from the backend line to the end of the output, so a setting line that is
    // missing, extra or out of order fails the case, which is how the cases show that defaults
    // stay hidden.
    EXPECT_THAT(r.out, EndsWith(DRY_RUN_TAIL + c.lines));
    EXPECT_EQ(r.err, c.warnings);
}

// The value in force decides whether a line is shown, and its source gives the label. With 8 in
// the configuration and `--concurrency 1`, the option wins, equals the default and hides the line,
// while retries 3 still shows. Wrong values are dropped one by one: the string "8" and the
// out-of-range 11 each give a warning, yet the 7 beside them still counts. The names become part
// of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DryRunSettings,
    ::testing::Values(
        DryRunCase{"defaults_add_nothing", "", {}, ""},
        DryRunCase{"defaults_given_add_nothing",
                   R"(, "concurrency": 1, "retries": 0, "max_consecutive_errors": 5)",
                   {"--concurrency", "1"},
                   ""},
        DryRunCase{"from_the_configuration",
                   R"(, "concurrency": 8, "retries": 3, "max_consecutive_errors": 0)",
                   {},
                   "  Concurrency: 8 (configuration)\n  Retries: 3 (configuration)\n"
                   "  Max consecutive errors: 0 (configuration)\n"},
        DryRunCase{"options_win",
                   R"(, "concurrency": 8, "retries": 3)",
                   {"--concurrency", "2", "--retries", "0", "--max-consecutive-errors", "9"},
                   "  Concurrency: 2 (option)\n  Max consecutive errors: 9 (option)\n"},
        DryRunCase{"an_option_back_to_the_default_hides_the_line",
                   R"(, "concurrency": 8, "retries": 3)",
                   {"--concurrency", "1"},
                   "  Retries: 3 (configuration)\n"},
        DryRunCase{"wrong_values_are_named_and_ignored",
                   R"(, "concurrency": "8", "retries": 11, "max_consecutive_errors": 7)",
                   {},
                   "  Max consecutive errors: 7 (configuration)\n",
                   "Ignoring defaults.concurrency in config.json: expected a whole number from 1 "
                   "to 64.\n"
                   "Ignoring defaults.retries in config.json: expected a whole number from 0 to "
                   "10.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConfigSettings : public ::testing::Test {
  protected:
    std::filesystem::path config_path() const { return cli.config_dir() / "config.json"; }
    // A file that cannot be read gives an empty string, so the tests can compare text directly.
    std::string saved() const { return util::read_file(config_path()).value_or(""); }
    Cli cli;
};

TEST_F(ConfigSettings, OptionsAreSavedWithoutTheDialogueKeepingEveryOtherField) {
    // Starts with retries 4 and no concurrency, so the one command has to add fields, leave an
    // existing setting alone and carry over the null key and the other sections.
    cli.write_config(
        R"({"backends": {"ollama": {"api_key": null, "base_url": "http://h:1"}},)"
        R"( "defaults": {"backend": "ollama", "judge_backend": "ollama", "judge_model": "jm",)"
        R"( "retries": 4}, "platform": {"url": "http://p", "api_key": "pk"}})");
    // No input at all: a question would end the command with an error.
    auto r = cli.run({"config", "--concurrency", "8", "--max-consecutive-errors", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, EndsWith("\n✓ Run settings saved to " + shown_path(config_path()) + "\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("Platform API key")));
    // Compares the exact text, so key order and indentation count too. The new concurrency goes in
    // ahead of the existing retries, and the 0 for consecutive errors is written because the
    // default is 5.
    EXPECT_EQ(saved(),
              "{\n"
              "  \"backends\": {\n"
              "    \"ollama\": {\n"
              "      \"api_key\": null,\n"
              "      \"base_url\": \"http://h:1\"\n"
              "    }\n"
              "  },\n"
              "  \"defaults\": {\n"
              "    \"backend\": \"ollama\",\n"
              "    \"judge_backend\": \"ollama\",\n"
              "    \"judge_model\": \"jm\",\n"
              "    \"concurrency\": 8,\n"
              "    \"retries\": 4,\n"
              "    \"max_consecutive_errors\": 0\n"
              "  },\n"
              "  \"platform\": {\n"
              "    \"url\": \"http://p\",\n"
              "    \"api_key\": \"pk\"\n"
              "  }\n"
              "}");

    // Back to the defaults: the settings leave the file.
    r = cli.run(
        {"config", "--concurrency", "1", "--retries", "0", "--max-consecutive-errors", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A setting equal to its default is removed, not stored: 1, 0 and 5 are the defaults, so none
    // of the three names may remain anywhere in the file.
    EXPECT_EQ(saved().find("concurrency"), std::string::npos);
    EXPECT_EQ(saved().find("retries"), std::string::npos);
    EXPECT_EQ(saved().find("max_consecutive_errors"), std::string::npos);

    r = cli.run({"test", "--model", "m", "--dry-run", "--retries", "1"});
    // The consecutive errors line would come after retries, so ending here also shows that the
    // earlier 0 is no longer in force.
    EXPECT_THAT(r.out, EndsWith("  Retries: 1 (option)\n"));
}

TEST_F(ConfigSettings, OutOfRangeOptionsAreRefusedAsForTest) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The whole numbers lie just outside their ranges: 0 and 65 for 1 to 64, 11 for 0 to 10, 1001
    // for 0 to 1000. A fraction fails earlier, as not a whole number, so its message names no
    // range.
    const std::vector<Case> cases = {
        {{"--concurrency", "0"},
         "Invalid value '0' for --concurrency: expected a whole number from 1 to 64."},
        {{"--concurrency", "65"},
         "Invalid value '65' for --concurrency: expected a whole number from 1 to 64."},
        {{"--retries", "11"},
         "Invalid value '11' for --retries: expected a whole number from 0 to 10."},
        {{"--max-consecutive-errors", "1001"},
         "Invalid value '1001' for --max-consecutive-errors: expected a whole number from 0 to "
         "1000."},
        {{"--retries", "2.5"}, "Invalid value '2.5' for --retries: expected a whole number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (const std::string command : {"config", "test"}) {
            std::vector<std::string> args = {command};
            // `test` gets a model and a dry run, leaving the bad option as the only thing to
            // refuse.
            if (command == "test") {
                args.insert(args.end(), {"--model", "m", "--dry-run"});
            }
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = cli.run(args);
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_THAT(r.err, HasSubstr(c.message)) << command;
        }
        // This test writes no configuration itself, so a file here would mean that a refused
        // `config` had saved something.
        EXPECT_FALSE(std::filesystem::exists(config_path()));
    }
}

// A file the program cannot load (one trailing comma) is said to be
// ignored, and saving settings over it keeps the original beside it: the
// platform key, its address and every backend stay where the user can
// mend them.
TEST_F(ConfigSettings, UnloadableFileIsKeptAsideWhenSettingsAreSaved) {
    // The comma after "pk" makes the closing brace the unexpected character: it is the 51st on the
    // third line, the position the warning below must give.
    const std::string original =
        "{\n"
        "  \"backends\": {\"openai\": {\"api_key\": \"sk-1\", \"base_url\": null}},\n"
        "  \"platform\": {\"url\": \"http://p\", \"api_key\": \"pk\",}\n"
        "}";
    cli.write_config(original);
    auto r = cli.run({"config", "--concurrency", "4"});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::filesystem::path> aside;
    // The kept copy's name has a suffix the test does not know in advance, so it is found by its
    // prefix.
    for (const auto& entry : std::filesystem::directory_iterator(cli.config_dir())) {
        if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
            aside.push_back(entry.path());
        }
    }
    // Stops the test unless there is exactly one copy, since the checks below index the first
    // entry.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(util::read_file(aside[0]), original);
    // The whole of stderr in order: first why the file is ignored, then where the original went.
    EXPECT_EQ(r.err, "Ignoring " + shown_path(config_path()) +
                         ": it is not JSON (unexpected '}' at line 3, column 51); using the "
                         "defaults.\n"
                         "Kept the configuration that could not be loaded as " +
                         shown_path(aside[0]) + ".\n");
    EXPECT_THAT(r.out, EndsWith("\n✓ Run settings saved to " + shown_path(config_path()) + "\n"));
    EXPECT_THAT(saved(), HasSubstr("\"concurrency\": 4"));
}

}  // namespace
}  // namespace olb::e2e
