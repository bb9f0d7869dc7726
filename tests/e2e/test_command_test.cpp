/*
 * Runs the `test` command of the program under many configurations and compares the exit status
 * and the end of what it prints. A table row supplies the configuration file, the extra arguments,
 * the environment and the expected ending; one parameterized body writes the file, runs the
 * command and picks the stream to compare from the expected status. Rows compare only the ending,
 * so a separate test covers the header at the start of the output. The body also checks that the
 * command leaves no results database behind and creates no configuration file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli.h"

namespace olb::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Follows the errors about a key that is not configured. The rows about control characters expect
// an ending without it, and as the ending must match, they also prove that no hint comes after
// those errors.
constexpr const char* HINT = "Run 'olb-runner config' to set up your API key.\n";

// An aggregate filled in by position, so the order of the fields matters to the table below. `env`
// stands last and has a default, which lets most rows leave it out.
struct CheckCase {
    // Becomes the last part of the test's name. GoogleTest needs it unique within the suite and
    // free of spaces and dashes.
    const char* name;
    const char* config;  // nullptr: no configuration file
    // Added after the fixed `test --model m`, so a row lists only what it varies.
    std::vector<std::string> args;
    // Also selects the stream that `tail` is compared with: 0 means standard output, anything else
    // standard error.
    int status;
    std::string tail;                          // the output ends with this
    std::map<std::string, std::string> env{};  // added to the environment
};

class TestCommandChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TestCommandChecks, PrintsTheExpectedLines) {
    const auto& c = GetParam();
    Cli cli;
    // A null `config` must write nothing, since a missing file is a case of its own and differs
    // from a file without keys.
    if (c.config != nullptr) {
        cli.write_config(c.config);
    }
    // The model is given in all rows because the command treats its absence as a usage error,
    // which would end the run before the checks meant here.
    std::vector<std::string> args = {"test", "--model", "m"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cli.run(args, "", c.env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // A failed check is an error: it goes to standard error.
    EXPECT_THAT(c.status == 0 ? r.out : r.err, EndsWith(c.tail));
    // Holds for the rows that pass and for the_run_refuses_the_same_key, the one row without
    // --dry-run: the refusal has to come before a results database is created.
    EXPECT_FALSE(std::filesystem::exists(cli.config_dir() / "data" / "results.db"));
    // Matters only for rows without a configuration: there the command must not create config.json
    // on its own. Where the row wrote the file itself, the second half is false and the check
    // passes.
    EXPECT_FALSE(std::filesystem::exists(cli.config_dir() / "config.json") && c.config == nullptr);
}

// Without a `defaults` section the backend falls back to openrouter, as
// default_backend_without_key shows, so rows that need another backend name it in their arguments.
const char* PLATFORM_ONLY = R"({"platform": {"api_key": "pk"}})";
// The line break stands inside the key, where trimming the ends cannot remove it. Compare the row
// with "sk-openai\n", whose break is at the end and which passes.
const char* BROKEN_KEY = "sk\r\nX-Injected: 1";
// The middle of the message: the key and its origin go before it, the way to set it again after
// it. It is a std::string so that the literals on both sides can be joined with +.
const std::string CONTROL = " contains a control character (such as a line break); set ";
// A platform key of spaces passes the dry run with a local backend, while a backend key of spaces
// is reported as not configured (blank_backend_key, automatic_judge_with_blank_key).
const char* BLANK_PLATFORM_KEY =
    R"({"platform": {"api_key": "   "}, "defaults": {"backend": "ollama"}})";

// The lambda at the end names the tests after their rows, for example
// Checks/TestCommandChecks.PrintsTheExpectedLines/no_config, so a single row can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(
    Checks, TestCommandChecks,
    ::testing::Values(
        CheckCase{"no_config",
                  nullptr,
                  {"--dry-run"},
                  1,
                  std::string("Error: Platform API key not configured.\n") + HINT},
        CheckCase{"empty_platform_key",
                  R"({"platform": {"api_key": ""}})",
                  {"--dry-run"},
                  1,
                  std::string("Error: Platform API key not configured.\n") + HINT},
        CheckCase{"default_backend_without_key",
                  PLATFORM_ONLY,
                  {"--dry-run"},
                  1,
                  std::string("Error: openrouter API key not configured.\n") + HINT},
        CheckCase{"blank_backend_key",
                  R"({"platform": {"api_key": "pk"}, "backends": {"openai": {"api_key": "  "}}})",
                  {"--backend", "openai", "--dry-run"},
                  1,
                  std::string("Error: openai API key not configured.\n") + HINT},
        // A key that cannot be sent is refused with or without --dry-run,
        // naming where it came from; no hint follows.
        CheckCase{"platform_key_from_environment_with_line_break",
                  nullptr,
                  {"--backend", "ollama", "--dry-run"},
                  1,
                  "Error: The Platform API key (environment variable OLB_PLATFORM_API_KEY)" +
                      CONTROL + "OLB_PLATFORM_API_KEY again without it.\n",
                  {{"OLB_PLATFORM_API_KEY", BROKEN_KEY}}},
        CheckCase{"the_run_refuses_the_same_key",
                  nullptr,
                  {"--backend", "ollama"},
                  1,
                  "Error: The Platform API key (environment variable OLB_PLATFORM_API_KEY)" +
                      CONTROL + "OLB_PLATFORM_API_KEY again without it.\n",
                  {{"OLB_PLATFORM_API_KEY", BROKEN_KEY}}},
        CheckCase{"platform_key_setting_with_line_break",
                  R"({"platform": {"api_key": "pk\r\nX-Injected: 1"}})",
                  {"--backend", "ollama", "--dry-run"},
                  1,
                  "Error: The Platform API key (platform.api_key)" + CONTROL +
                      "it again with 'olb-runner config'.\n"},
        CheckCase{"backend_key_from_environment_with_line_break",
                  PLATFORM_ONLY,
                  {"--backend", "openai", "--dry-run"},
                  1,
                  "Error: The OpenAI API key (environment variable OPENAI_API_KEY)" + CONTROL +
                      "OPENAI_API_KEY again without it.\n",
                  {{"OPENAI_API_KEY", BROKEN_KEY}}},
        CheckCase{
            "judge_key_setting_with_line_break",
            R"({"platform": {"api_key": "pk"}, "backends": {"anthropic": {"api_key": "s\nk"}}})",
            {"--backend", "ollama", "--judge-backend", "anthropic", "--dry-run"},
            1,
            "Error: The Anthropic API key (backends.anthropic.api_key)" + CONTROL +
                "it again with 'olb-runner config'.\n"},
        // A backend key is sent trimmed: a final line break does no harm.
        CheckCase{"backend_key_with_a_final_line_break_passes",
                  PLATFORM_ONLY,
                  {"--backend", "openai", "--dry-run"},
                  0,
                  "  Judge Backend: auto-detect\n  Benchmark version: latest\n"
                  "  OpenAI key: from environment (OPENAI_API_KEY)\n",
                  {{"OPENAI_API_KEY", "sk-openai\n"}}},
        // The dry run checks the judge the run would choose, as the run does.
        CheckCase{
            "automatic_judge_with_blank_key",
            R"({"platform": {"api_key": "pk"}, "backends": {"openrouter": {"api_key": "  "}}})",
            {"--backend", "ollama", "--dry-run"},
            1,
            std::string("Error: openrouter API key not configured for judge backend.\n") + HINT},
        CheckCase{
            "judge_backend_without_key",
            PLATFORM_ONLY,
            {"--backend", "ollama", "--judge-backend", "anthropic", "--dry-run"},
            1,
            std::string("Error: anthropic API key not configured for judge backend.\n") + HINT},
        CheckCase{"local_backend_dry_run",
                  PLATFORM_ONLY,
                  {"--backend", "ollama", "--dry-run"},
                  0,
                  "✓ Configuration valid\n  Model: m\n  Backend: ollama\n"
                  "  Judge Model: openai/gpt-oss-20b\n  Judge Backend: auto-detect\n"
                  "  Benchmark version: latest\n"},
        CheckCase{"blank_platform_key_passes",
                  BLANK_PLATFORM_KEY,
                  {"--dry-run"},
                  0,
                  "  Backend: ollama\n  Judge Model: openai/gpt-oss-20b\n"
                  "  Judge Backend: auto-detect\n  Benchmark version: latest\n"},
        CheckCase{"unknown_backend_passes_validation",
                  PLATFORM_ONLY,
                  {"--backend", "foo", "--dry-run", "--benchmark-version", "1.2.0"},
                  0,
                  "  Backend: foo\n  Judge Model: openai/gpt-oss-20b\n"
                  "  Judge Backend: auto-detect\n  Benchmark version: 1.2.0\n"},
        CheckCase{
            "empty_options_count_as_absent",
            R"({"platform": {"api_key": "pk"}, "defaults": {"backend": "lmstudio", "judge_backend": "ollama", "judge_model": "jm"}})",
            {"--judge-backend", "", "--backend", "", "--judge-model", "", "--dry-run"},
            0,
            "  Backend: lmstudio\n  Judge Model: jm\n  Judge Backend: ollama\n"
            "  Benchmark version: latest\n"},
        CheckCase{
            "options_override_configuration",
            R"({"platform": {"api_key": "pk"}, "defaults": {"backend": "lmstudio", "judge_backend": "ollama"}})",
            {"-b", "ollama", "-j", "lmstudio", "--judge-model", "j2", "--dry-run"},
            0,
            "  Backend: ollama\n  Judge Model: j2\n  Judge Backend: lmstudio\n"
            "  Benchmark version: latest\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// No configuration is written, so this run ends in the error of the no_config row; the header has
// to reach standard output all the same.
TEST(TestCommand, HeaderComesFirst) {
    Cli cli;
    auto r = cli.run({"test", "--model", "m", "--dry-run"});
    // Position 0 means that nothing, not even an empty line, comes before the corner of the
    // header's frame.
    EXPECT_EQ(r.out.find("╭"), 0u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Orlenta Benchmark - Runner"));
}

}  // namespace
}  // namespace olb::e2e
