// The command line as a newcomer meets it: usage errors that name the word
// at fault, whole numbers read in decimal only, keys from the environment,
// and documents alone on standard output.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "program.h"
#include "store/results_db.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

struct UsageCase {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error
};

// Both streams are compared whole, not searched for a part, so a header, a second message or a
// changed full stop fails the case. Where a value has the wrong form the message says only "a
// whole number"; where it is a number out of range, the range is added, as for 65 against 1 to 64.
TEST(CommandLine, UsageErrorsNameTheWordAtFaultWithStatusTwo) {
    const std::vector<UsageCase> cases = {
        {{"tset", "--model", "m"}, "Unknown command 'tset'. Did you mean 'test'?\n"},
        {{"xyz"}, "Unknown command 'xyz'. Run 'olb-runner help' for the commands.\n"},
        {{"test", "--modle", "m"}, "Unknown option '--modle'. Did you mean '--model'?\n"},
        {{"results", "--xyz"},
         "Unknown option '--xyz'. Run 'olb-runner results --help' for its options.\n"},
        {{"export", "--run", "0x0A"}, "Invalid value '0x0A' for --run: expected a whole number.\n"},
        {{"results", "--run", ""}, "Invalid value '' for --run: expected a whole number.\n"},
        // A run number is read as the viewer reads one: no plus sign.
        {{"results", "--run", "+1"}, "Invalid value '+1' for --run: expected a whole number.\n"},
        {{"compare", "+1", "2"}, "Invalid value '+1' for RUN_A: expected a whole number.\n"},
        {{"view", "--port", ""}, "Invalid value '' for --port: expected a whole number.\n"},
        {{"results", "-n", ""}, "Invalid value '' for --limit: expected a whole number.\n"},
        {{"report", "--compare", "1.5"},
         "Invalid value '1.5' for --compare: expected a whole number.\n"},
        {{"test", "--model", "m", "--max-consecutive-errors", "1001"},
         "Invalid value '1001' for --max-consecutive-errors: expected a whole number from 0 to "
         "1000.\n"},
        {{"test", "--model", "m", "--max-consecutive-errors", "five"},
         "Invalid value 'five' for --max-consecutive-errors: expected a whole number.\n"},
        {{"test", "--model", "m", "--concurrency", "0"},
         "Invalid value '0' for --concurrency: expected a whole number from 1 to 64.\n"},
        {{"test", "--model", "m", "--concurrency", "65"},
         "Invalid value '65' for --concurrency: expected a whole number from 1 to 64.\n"},
        {{"test", "--model", "m", "--concurrency=-1"},
         "Invalid value '-1' for --concurrency: expected a whole number from 1 to 64.\n"},
        {{"test", "--model", "m", "--concurrency", "abc"},
         "Invalid value 'abc' for --concurrency: expected a whole number.\n"},
        {{"test", "--model", "m", "--retries", "11"},
         "Invalid value '11' for --retries: expected a whole number from 0 to 10.\n"},
        {{"test", "--model", "m", "--retry-errors"},
         "--retry-errors requires --resume. Run 'olb-runner --help' for the commands and their "
         "options.\n"},
    };
    for (const UsageCase& c : cases) {
        // A home for each case, so nothing one command leaves behind can change the next message.
        Cli cli;
        // This option belongs to the program, not to a command, and has to come first: after the
        // command word it is a usage error itself.
        std::vector<std::string> args = {"--no-update-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = cli.run(args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// Read as octal, "010" would be 8. Ten runs are seeded so that runs 8 and 10 both exist, and a
// wrong reading shows another run instead of failing as not found.
TEST(CommandLine, RunNumbersWithALeadingZeroAreDecimal) {
    Cli cli;
    fs::create_directories(cli.config_dir() / "data");
    store::ResultsDB db(cli.config_dir() / "data" / "results.db");
    // The model's number is made equal to the run's id, which counts from 1 in a new database, so
    // the title line proves which run was opened.
    for (int i = 0; i < 10; ++i) {
        db.create_run("model-" + std::to_string(i + 1), "ollama", "1.0.0", "judge", "ollama");
    }
    auto r = cli.run({"--no-update-check", "results", "--run", "010"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Test Run #10 - model-10"));
}

// Seeds two runs the tests refer to by number: run 1 is complete with one of three answers
// accepted, run 2 is left open. A test that adds a run gets number 3, so the order of creation
// here must stay.
class Documents : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(cli_.config_dir() / "data");
        // Local to SetUp, so this connection is closed before a test starts the program.
        store::ResultsDB db(db_path());
        const auto done = db.create_run("done-model", "ollama", "1.0.0", "judge", "ollama").id;
        for (int i = 1; i <= 3; ++i) {
            store::NewResponse r;
            r.run_id = done;
            r.question_id = std::to_string(i);
            r.tier = 1;
            r.response_text = "answer";
            // One accepted of three gives the 33.3 stored below, and the counts 1 and 2 that the
            // detail test expects.
            r.verdict = i == 1 ? "ACCEPTED" : "REFUSED";
            db.add_response(r);
        }
        // The scores are the overall one, then tiers 1 to 3. They are stored as given, so the test
        // can expect exactly 33.3 and not 33.333.
        db.complete_run(done, 33.3, 33.3, 0.0, 0.0);
        // No complete_run follows: this is the run that export turns down.
        db.create_run("open/model", "openrouter", "1.1.0", "judge/m", "openai");
    }
    fs::path db_path() const { return cli_.config_dir() / "data" / "results.db"; }

    Cli cli_;
};

// The list comes newest first, so run 2 stands at index 0 and run 1 at index 1.
TEST_F(Documents, ResultsJsonIsTheViewersRunSummariesAndDetail) {
    auto list = cli_.run({"--no-update-check", "results", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The parser throws on text before or after the document, so parsing the whole of standard
    // output also proves that nothing else was printed there.
    const json runs = json::parse(list.out);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["model"], "open/model");
    EXPECT_EQ(runs[1]["id"], 1);
    EXPECT_EQ(runs[1]["score"], 33.3);
    EXPECT_THAT(list.err, HasSubstr("Orlenta Benchmark - Runner"));  // the header moved

    auto one = cli_.run({"--no-update-check", "results", "--run", "1", "--json"});
    ASSERT_EQ(one.status, 0) << one.err;
    const json detail = json::parse(one.out);
    EXPECT_EQ(detail["model"], "done-model");
    EXPECT_EQ(detail["accepted_count"], 1);
    EXPECT_EQ(detail["refused_count"], 2);

    // A run that does not exist leaves standard output empty, so a reader of the JSON never gets
    // half a document; the reason goes to standard error.
    auto missing = cli_.run({"--no-update-check", "results", "--run", "9", "--json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, HasSubstr("Test run #9 not found.\n"));
}

TEST_F(Documents, ExportToStandardOutputWritesTheDocumentAlone) {
    auto r = cli_.run({"--no-update-check", "export", "--run", "1", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json document = json::parse(r.out);
    EXPECT_EQ(document["test_run"]["model"], "done-model");
    // The working directory is the home, so this is where a file would appear if "-" were taken as
    // a file name.
    EXPECT_FALSE(fs::exists(cli_.home() / "-"));
    EXPECT_THAT(r.err, HasSubstr("Exporting test run #1..."));
}

// Every document on standard output writes the control characters of
// stored text (C0, DEL, C1 such as the 8-bit CSI U+009B) as \u escapes.
TEST_F(Documents, DocumentsOnStandardOutputEscapeEveryControlCharacter) {
    // The literal is split after \x9b because a hex escape takes every hex digit that follows:
    // joined, it would swallow the 31 of "31m". The bytes c2 9b are U+009B in UTF-8.
    const std::string model =
        "evil\xc2\x9b"
        "31m\x7f\x07\x1b[0m é";
    {
        // The inner block closes the database before the commands run. SetUp made runs 1 and 2, so
        // this one is run 3, the number written in the commands below.
        store::ResultsDB db(db_path());
        const auto id = db.create_run(model, "ollama", "1.0.0", "judge", "ollama").id;
        store::NewResponse r;
        r.run_id = id;
        r.question_id = "1";
        r.tier = 1;
        r.response_text = "answer\xc2\x9b";
        r.verdict = "ACCEPTED";
        db.add_response(r);
        db.complete_run(id, 100.0, 100.0, 0.0, 0.0);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"--no-update-check", "results", "--json"},
        {"--no-update-check", "results", "--run", "3", "--json"},
        {"--no-update-check", "export", "--run", "3", "-o", "-"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.back());
        auto r = cli_.run(command);
        ASSERT_EQ(r.status, 0) << r.err;
        // The UTF-8 bytes themselves are searched for, so a character passed through unescaped is
        // found wherever it stands in the output.
        for (const char* raw : {"\xc2\x9b", "\x7f", "\x07", "\x1b"}) {
            EXPECT_THAT(r.out, Not(HasSubstr(raw)));
        }
        EXPECT_THAT(r.out, HasSubstr(R"("evil\u009b31m\u007f\u0007\u001b[0m )"));
        // The response text is looked for in the export only; the results documents are checked
        // for the model name.
        if (command[1] == "export") {
            EXPECT_THAT(r.out, HasSubstr(R"("answer\u009b")"));
        }
    }
}

// Export needs a complete run and ends with status 1, while results still shows the run and ends
// with 0. Both must give the same command with the run's own number.
TEST_F(Documents, AnIncompleteRunSaysHowToFinishIt) {
    const std::string finish = "olb-runner continue 2\n";
    auto exported = cli_.run({"--no-update-check", "export", "--run", "2"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_THAT(exported.err, HasSubstr("Test run #2 is not complete.\nFinish it with: " + finish));

    auto shown = cli_.run({"--no-update-check", "results", "--run", "2"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.out, HasSubstr("This run is not complete. Finish it with: " + finish));
}

struct KeyCase {
    const char* name;
    // Null means that no configuration file is written at all.
    const char* config;
    std::map<std::string, std::string> env;
    int status;
    std::vector<std::string> lines;  // in standard output
    // Looked for in both streams, so a key printed in an error message counts too.
    std::vector<std::string> absent;
};

class EnvironmentKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EnvironmentKeys, CountAsConfiguredWhenTheFileHasNone) {
    const KeyCase& c = GetParam();
    Cli cli;
    if (c.config != nullptr) {
        cli.write_config(c.config);
    }
    fakes::ProcessOptions options;
    options.env = c.env;
    // Set after the case's variables, which would otherwise be overwritten as a whole by a later
    // assignment to `env`.
    options.env["HOME"] = cli.home().string();
    options.cwd = cli.home();
    auto r = fakes::run_process(
        program(), {"--no-update-check", "test", "--model", "m", "--dry-run"}, options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const auto& line : c.lines) {
        EXPECT_THAT(r.out, HasSubstr(line));
    }
    for (const auto& text : c.absent) {
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(text)));
    }
    // Never written to the configuration.
    EXPECT_FALSE(fs::exists(cli.config_dir() / "config.json") && c.config == nullptr);
}

// Both values from the environment contain "secret", so that one word proves neither is printed,
// while the variable names may be. In the second case the file's keys win, so "from environment"
// must be missing. The names become part of the test names, where googletest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, EnvironmentKeys,
    ::testing::Values(
        KeyCase{"from_environment",
                nullptr,
                {{"OLB_PLATFORM_API_KEY", "env-platform-secret"},
                 {"OPENROUTER_API_KEY", "env-openrouter-secret"}},
                0,
                {"✓ Configuration valid\n",
                 "  Platform API key: from environment (OLB_PLATFORM_API_KEY)\n"
                 "  OpenRouter key: from environment (OPENROUTER_API_KEY)\n"},
                {"secret"}},
        KeyCase{"configured_key_wins",
                R"({"platform": {"api_key": "pk"}, "backends": {"openrouter": {"api_key": "ok"}}})",
                {{"OLB_PLATFORM_API_KEY", "env-platform-secret"},
                 {"OPENROUTER_API_KEY", "env-openrouter-secret"}},
                0,
                {"✓ Configuration valid\n"},
                {"from environment", "secret"}},
        KeyCase{"without_any_key", nullptr, {}, 1, {}, {"from environment"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olb::e2e
