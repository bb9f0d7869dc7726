#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli.h"

namespace olb::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr const char* HINT = "Run 'olb-runner config' to set up your API key.\n";

struct CheckCase {
    const char* name;
    const char* config;  // nullptr: no configuration file
    std::vector<std::string> args;
    int status;
    std::string tail;  // the output ends with this
};

class TestCommandChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TestCommandChecks, PrintsTheExpectedLines) {
    const auto& c = GetParam();
    Cli cli;
    if (c.config != nullptr) {
        cli.write_config(c.config);
    }
    std::vector<std::string> args = {"test", "--model", "m"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cli.run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // A failed check is an error: it goes to standard error.
    EXPECT_THAT(c.status == 0 ? r.out : r.err, EndsWith(c.tail));
    EXPECT_FALSE(std::filesystem::exists(cli.config_dir() / "data" / "results.db"));
    EXPECT_FALSE(std::filesystem::exists(cli.config_dir() / "config.json") && c.config == nullptr);
}

const char* PLATFORM_ONLY = R"({"platform": {"api_key": "pk"}})";
const char* BLANK_PLATFORM_KEY =
    R"({"platform": {"api_key": "   "}, "defaults": {"backend": "ollama"}})";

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

TEST(TestCommand, HeaderComesFirst) {
    Cli cli;
    auto r = cli.run({"test", "--model", "m", "--dry-run"});
    EXPECT_EQ(r.out.find("╭"), 0u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Orlenta Benchmark - Runner"));
}

}  // namespace
}  // namespace olb::e2e
