/*
 * Checks what surrounds the commands: the version line, the help texts, options given before a
 * command, and the exit status of each kind of ending. The status is 0 for help and version, 2 for
 * a wrong command line and 1 when the home cannot be used. The tests run the program in new
 * temporary homes and need no seeded database. Expected texts are written out here, except for the
 * backend names, which come from the program's own catalogue.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli.h"
#include "config/backend_catalogue.h"
#include "program.h"

namespace olb::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Frame, VersionPrintsOneLineAndRunsNothing) {
    // The first element spells out its type so that the braces deduce a list of vectors; the
    // others convert to it. The third shows that a command after --version is not run.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"},
                                          {"-v"},
                                          {"--version", "test", "--model", "x"},
                                          {"--no-update-check", "--version"}}) {
        Cli cli;
        auto r = cli.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "olb-runner 0.1.5\n");
        // Even the configuration directory must not be made just to print the version.
        EXPECT_FALSE(std::filesystem::exists(cli.config_dir()));
    }
}

TEST(Frame, HelpListsTheCommandsInOrder) {
    Cli cli;
    auto r = cli.run({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Orlenta Benchmark - Runner"));
    EXPECT_THAT(r.out, HasSubstr("Version 0.1.5"));
    EXPECT_THAT(r.out, HasSubstr("\nAvailable Commands:\n\n"));
    // Two blanks before the first column, four between the columns.
    const std::pair<std::string, std::string> commands[] = {
        {"olb-runner", "Launch interactive menu (default)"},
        {"olb-runner help", "Show this command reference"},
        {"olb-runner config", "Configure API keys and preferences"},
        {"olb-runner test", "Run benchmark against a model"},
        {"olb-runner results", "View past test results"},
        {"olb-runner view", "Launch web dashboard"},
        {"olb-runner report", "Generate HTML report"},
        {"olb-runner export", "Export results to JSON"},
        {"olb-runner upload", "Upload results to platform"},
        {"olb-runner versions", "List benchmark versions"},
        {"olb-runner update", "Check for and install updates"},
        {"olb-runner reset-db", "Delete and reinitialize results database"},
    };
    std::vector<std::string> rows;
    for (const auto& [command, description] : commands) {
        // 19 is the length of the longest commands, such as "olb-runner versions"; "olb-runner"
        // gets 9 blanks. A longer command needs a larger number here, since the unsigned
        // subtraction would wrap round.
        rows.push_back("  " + command + std::string(19 - command.size(), ' ') + "    " +
                       description + "\n");
    }
    std::size_t at = 0;
    for (const auto& row : rows) {
        // Each search starts where the last row was found, so a row out of order is not found.
        auto found = r.out.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << "\n" << r.out;
        at = found;
    }
    EXPECT_THAT(r.out, HasSubstr("Use 'olb-runner <command> --help' for detailed options.\n"
                                 "Example: olb-runner test --help\n\nQuick Start:\n"
                                 "  1. Run olb-runner to launch the interactive menu\n"
                                 "  2. Select Utilities → Setup Wizard to configure your API keys\n"
                                 "  3. Select Run Benchmark Test to test a model\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("\x1b[")));
}

TEST(Frame, UsageErrorsEndWithStatusTwo) {
    // Covers unknown words, a missing model or value, numbers that do not parse, and options in
    // the wrong place: --no-update-check after the command, and --resume on a command that does
    // not take it.
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"--bogus"},
        {"results", "--no-update-check"},
        {"test"},
        {"test", "--model"},
        {"results", "--run", "abc"},
        {"results", "--limit", "1.5"},
        {"view", "--port", "x"},
        {"report", "--compare", "two"},
        {"versions", "--resume"},
    };
    for (const auto& args : cases) {
        Cli cli;
        auto r = cli.run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.out << r.err;
    }
}

TEST(Frame, HelpOptionsEndWithStatusZero) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"test", "--help"}}) {
        Cli cli;
        auto r = cli.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, HasSubstr("--"));
    }
    Cli cli;
    auto r = cli.run({"--help"});
    EXPECT_THAT(r.out, HasSubstr("Run Orlenta Benchmark tests against AI models."));
    // The option is accepted but kept out of the help.
    EXPECT_THAT(r.out, Not(HasSubstr("--no-update-check")));
    auto t = cli.run({"test", "--help"});
    EXPECT_THAT(t.out, HasSubstr("Model identifier (e.g., gpt-4o)"));
}

// The `--backend` help lists the backends in an order of its own: every
// backend of the catalogue, and no other.
TEST(Frame, BackendHelpNamesEveryCatalogueBackend) {
    Cli cli;
    auto r = cli.run({"test", "--help"});
    ASSERT_EQ(r.status, 0);
    const std::string marker = "Backend: ";
    const auto start = r.out.find(marker);
    ASSERT_NE(start, std::string::npos) << r.out;
    std::string list =
        r.out.substr(start + marker.size(), r.out.find('\n', start) - start - marker.size());
    // Drops blanks that pad the line, which would otherwise stick to the last name.
    list.erase(list.find_last_not_of(' ') + 1);
    std::set<std::string> listed;
    // Cuts the list at each ", ". For "a, b" the first name ends at 1 and the next starts at 3;
    // with no separator left, the last name runs to the end. A name listed twice fails the insert.
    for (std::size_t at = 0;;) {
        const std::size_t end = list.find(", ", at);
        EXPECT_TRUE(listed.insert(list.substr(at, end - at)).second) << list;
        if (end == std::string::npos) {
            break;
        }
        at = end + 2;
    }
    std::set<std::string> catalogued;
    for (const config::BackendInfo& backend : config::BACKENDS) {
        catalogued.emplace(backend.name);
    }
    // Sets are compared, so order does not matter, but a name missing on either side does.
    EXPECT_EQ(listed, catalogued) << list;
}

TEST(Frame, RootOptionBeforeCommandIsAccepted) {
    Cli cli;
    auto r = cli.run({"--no-update-check", "help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Available Commands:"));
}

TEST(Frame, HomeThatCannotBeCreatedGivesOneRedLine) {
    Cli cli;
    // A regular file stands where a parent directory is needed, so creating the home fails
    // whatever rights the user has.
    std::ofstream(cli.home() / "file") << "x";
    fakes::ProcessOptions options;
    options.env["HOME"] = (cli.home() / "file" / "home").string();
    // Started directly because Cli::run would put its own home in place of this one.
    auto r = fakes::run_process(program(), {"test", "--model", "m", "--dry-run"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: Cannot create directory"));
}

}  // namespace
}  // namespace olb::e2e
