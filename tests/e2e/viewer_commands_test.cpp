// The view and report commands, run as the built program in a temporary home
// with a stand-in browser opener (xdg-open on PATH) that logs its arguments.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/process.h"
#include "fakes/watched_process.h"
#include "program.h"
#include "store/results_db.h"
#include "support/wait_until.h"
#include "util/files.h"
#include "util/time_format.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets two temporary directories: one serves as HOME, the other goes first on PATH and
// holds the opener script. Tests seed the results database in this process through db(), and the
// program under test then reads the same file as a child process. Commands that end by themselves
// go through run(); a serving viewer goes through start_viewer(), is queried over HTTP at the port
// parsed from its output, and is ended with interrupt(). What the browser would have been given is
// read back from the opener's log.
class ViewerCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        opener_log_ = bin_.path() / "opened.log";
        const fs::path opener = bin_.path() / "xdg-open";
        // Writes one log line per argument, so a path with spaces still counts as one entry in
        // opened(). The unnamed stream closes at the end of this statement, so the script is
        // complete before a child can run it.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                              << opener_log_.string() << "'; done\n";
        // Includes the execute bit; without it the PATH search would pass over this script and
        // could reach a real xdg-open.
        fs::permissions(opener, fs::perms::owner_all);
    }

    fs::path db_path() const { return home_.path() / ".olb-runner" / "data" / "results.db"; }

    // Opens the database on the first call and reuses it afterwards. A test that has not called
    // this yet has no database file, which the tests of the "no database" messages depend on.
    store::ResultsDB& db() {
        if (!db_) {
            // SQLite creates a missing database file but not its parent directories.
            fs::create_directories(db_path().parent_path());
            db_ = std::make_unique<store::ResultsDB>(db_path());
        }
        return *db_;
    }

    // Overwrites the stored completion time through a second connection, so that a test can rely
    // on a fixed date. The file must already exist, since the open mode does not create it, and an
    // id without a row changes nothing and raises no error.
    void set_completed_at(std::int64_t run_id, const std::string& when) {
        SQLite::Database sql(db_path().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(sql, "UPDATE test_runs SET completed_at = ? WHERE id = ?");
        update.bind(1, when);
        update.bind(2, static_cast<std::int64_t>(run_id));
        update.exec();
    }

    std::map<std::string, std::string> env() const {
        const char* path = std::getenv("PATH");
        return {{"HOME", home_.path().string()},
                {"PATH", bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    fakes::ProcessResult run(const std::vector<std::string>& args) {
        fakes::ProcessOptions options;
        options.env = env();
        // Relative output names, such as the default report name, resolve against this directory,
        // so reports land in the temporary home.
        options.cwd = home_.path();
        return fakes::run_process(program(), args, options);
    }

    // The viewer as a child process, its output read as it comes.
    fakes::WatchedProcess start_viewer(const std::vector<std::string>& args) const {
        fakes::SpawnOptions options;
        options.env = env();
        return fakes::WatchedProcess(program(), args, options);
    }

    // Sends Ctrl+C and returns the exit status once the viewer has ended.
    static int interrupt(fakes::WatchedProcess& viewer) {
        viewer.signal(SIGINT);
        return viewer.wait();
    }

    // The arguments the stand-in opener got (it runs detached: wait for it).
    std::vector<std::string> opened(std::size_t expected) const {
        std::vector<std::string> lines;
        // Reads the whole log again on each poll; a log that does not exist yet counts as no
        // lines. The outcome of the wait is not checked here, so the caller's comparison decides.
        // With expected at 0 the first read already meets the condition.
        support::wait_until([&] {
            lines = fakes::lines_of(util::read_file(opener_log_).value_or(""));
            return lines.size() >= expected;
        });
        return lines;
    }

    static int port_of(const std::string& output) {
        std::smatch match;
        // The newline in the pattern matters because output arrives in pieces: without it, a
        // half-received "localhost:81" could be taken for port 81 when 8123 was on its way.
        // Returns -1 when there is no complete line.
        if (!std::regex_search(output, match,
                               std::regex("Server running at http://localhost:(\\d+)\n"))) {
            return -1;
        }
        return std::stoi(match[1]);
    }

    fakes::TempDir home_;
    fakes::TempDir bin_;
    fs::path opener_log_;
    // Declared last so that it is destroyed first, closing the database before home_ is destroyed.
    std::unique_ptr<store::ResultsDB> db_;
};

TEST_F(ViewerCommands, ViewWithoutDatabaseFailsAndCreatesNothing) {
    auto result = run({"view", "--no-browser"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "No results database found.\nRun 'olb-runner test' first to generate results.\n");
    // Opening SQLite in its default creating mode would leave an empty file behind, so the error
    // message alone is not enough to check.
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ViewerCommands, ViewServesUntilCtrlC) {
    const auto run_id = db().create_run("openai/gpt-4o", "openrouter", "1.0.0", "judge").id;
    // Port 0 has the system pick a free port, which avoids clashes between tests. Run 3 does not
    // exist here, as the new database holds a single run, yet the server is expected to start.
    auto viewer = start_viewer({"view", "--port", "0", "--no-browser", "--run", "3"});
    // This is the last startup line, so once it has arrived the address line before it is complete
    // and port_of() can parse it.
    ASSERT_TRUE(viewer.wait_for("Press Ctrl+C to stop the server.\n")) << viewer.output();
    const int port = port_of(viewer.output());
    ASSERT_GT(port, 0) << viewer.output();
    EXPECT_THAT(viewer.output(),
                HasSubstr("Starting local server...\n✓ Server running at http://localhost:" +
                          std::to_string(port) + "\n\nPress Ctrl+C to stop the server.\n"));
    EXPECT_THAT(viewer.output(), Not(HasSubstr("Opening browser")));

    httplib::Client client("127.0.0.1", port);
    auto answer = client.Get("/api/runs/" + std::to_string(run_id));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-type"), "application/json");
    EXPECT_THAT(answer->body, HasSubstr(R"("model": "openai/gpt-4o")"));

    EXPECT_EQ(interrupt(viewer), 0);
    // Checked after interrupt() has waited for the exit, since the closing message is printed only
    // during shutdown.
    EXPECT_THAT(viewer.output(), testing::EndsWith("\n\nServer stopped.\n"));
    EXPECT_TRUE(opened(0).empty());
}

// One document everywhere: `compare --json` holds each run as `results
// --run N --json` shows it, and /api/compare answers the same document.
TEST_F(ViewerCommands, CompareDocumentsAreTheSameEverywhere) {
    const auto source =
        db().create_run("openai/gpt-4o", "openrouter", "1.0.0", "judge-a", "openai");
    const auto rejudged = db().create_locked_run({"openai/gpt-4o", "openrouter", "1.0.0", "judge-b",
                                                  "anthropic", false, source.id})
                              .first;
    // Both runs get three answers, and they differ only in q0: ACCEPTED in the first run, REFUSED
    // with a judge error as its reasoning in the second. That single answer is the 1 expected
    // under without_judgement below.
    for (const auto& [run, verdict, failed] :
         {std::tuple{source.id, "ACCEPTED", false}, {rejudged.id, "REFUSED", true}}) {
        for (int i = 0; i < 3; ++i) {
            store::NewResponse r;
            r.run_id = run;
            r.question_id = "q" + std::to_string(i);
            r.tier = 1 + i;
            r.response_text = "Grüße " + std::to_string(i);
            r.verdict = i == 0 ? verdict : "ACCEPTED";
            r.judge_reasoning = failed && i == 0 ? "Judge error: HTTP 429" : "Fine.";
            r.response_time_ms = 100 * (i + 1);
            r.model_input_tokens = 10;
            r.judge_time_ms = 50;
            db().add_response(r);
        }
    }
    // Only the first run is completed, so the documents are compared for a finished and an
    // unfinished run.
    db().complete_run(source.id, 100.0, 100.0, 100.0, 100.0);

    auto json_of = [this](const std::vector<std::string>& args) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // ordered_json keeps keys in document order and compares them in that order, so the
        // equalities below also fail when fields are arranged differently. Whitespace does not
        // count.
        return nlohmann::ordered_json::parse(result.out);
    };
    // The literal ids 1 and 2 hold because a new database numbers its runs from 1 in order of
    // creation.
    const auto compared = json_of({"compare", "1", "2", "--json"});
    EXPECT_EQ(compared["run_a"], json_of({"results", "--run", "1", "--json"}));
    EXPECT_EQ(compared["run_b"], json_of({"results", "--run", "2", "--json"}));
    // Guards against the comparison above passing merely because usage is null on both sides.
    EXPECT_FALSE(compared["run_b"]["usage"].is_null());
    EXPECT_EQ(compared["agreement"]["without_judgement"], 1);

    auto viewer = start_viewer({"view", "--port", "0", "--no-browser"});
    ASSERT_TRUE(viewer.wait_for("Press Ctrl+C to stop the server.\n")) << viewer.output();
    httplib::Client client("127.0.0.1", port_of(viewer.output()));
    const auto answer = client.Get("/api/compare?a=1&b=2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body), compared);
    EXPECT_EQ(interrupt(viewer), 0);
}

TEST_F(ViewerCommands, ViewOpensTheBrowserAtTheRun) {
    // Creates a database without runs, since view refuses to start without one. Run 7 therefore
    // does not exist; its number is just carried into the address.
    db();
    auto viewer = start_viewer({"view", "--port", "0", "--run", "7"});
    ASSERT_TRUE(viewer.wait_for("Press Ctrl+C")) << viewer.output();
    const int port = port_of(viewer.output());
    // Needs no further wait, because this line is expected before the Ctrl+C prompt already seen.
    EXPECT_THAT(viewer.output(), HasSubstr("\nOpening browser...\n"));
    EXPECT_EQ(opened(1), std::vector<std::string>{
                             opened_url("http://localhost:" + std::to_string(port) + "?run=7")});
    EXPECT_EQ(interrupt(viewer), 0);
}

TEST_F(ViewerCommands, ViewFailsOnABadOrTakenPort) {
    db();
    // 70000 is above the highest port, 65535. run() returns only when the program exits, so the
    // viewer has to give up by itself here.
    auto bad = run({"view", "--port", "70000", "--no-browser"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr("Invalid port 70000"));

    // The first viewer holds a port for real while the second asks for the same one, so no fixed
    // port number is needed.
    auto first = start_viewer({"view", "--port", "0", "--no-browser"});
    ASSERT_TRUE(first.wait_for("Press Ctrl+C")) << first.output();
    const std::string port = std::to_string(port_of(first.output()));
    auto taken = run({"view", "--port", port, "--no-browser"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_THAT(taken.err, HasSubstr("Cannot start the viewer on port " + port));
    EXPECT_THAT(taken.err, HasSubstr("choose another with --port"));
    EXPECT_THAT(taken.out, Not(HasSubstr("Server running")));
    EXPECT_EQ(interrupt(first), 0);
}

TEST_F(ViewerCommands, ReportChoosesTheRun) {
    // Must come before the first db() call, while no database file exists.
    auto none = run({"report", "--no-browser"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "No test runs found.\n");

    db().create_run("openai/gpt-4o", "openrouter", "1.0.0", "judge");
    auto missing = run({"report", "--run", "99", "--no-browser"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Test run #99 not found.\n");

    // Without --run the report is about the only run there is; the missing comparison run must
    // stop it before the output file is written.
    auto compare_missing = run({"report", "--compare", "42", "--no-browser", "-o", "x.html"});
    EXPECT_EQ(compare_missing.status, 1);
    EXPECT_THAT(compare_missing.err, HasSubstr("Run 42 not found"));
    EXPECT_FALSE(fs::exists(home_.path() / "x.html"));
}

TEST_F(ViewerCommands, ReportDefaultNamesAndOpensTheFile) {
    const auto done = db().create_run("openai/gpt-4o", "openrouter", "1.0.0", "judge").id;
    db().complete_run(done, 80.0, 80.0, 80.0, 80.0);
    // The chosen run's default file name ends in its completion date, so pinning it gives the
    // fixed 2025-03-01 expected below.
    set_completed_at(done, "2025-03-01 10:00:00.000000");
    db().create_run("qwen3:8b", "ollama", "1.0.0", "judge");  // the latest, incomplete

    auto latest = run({"report"});
    ASSERT_EQ(latest.status, 0) << latest.out;
    // The first ten characters are the date part, as in 2025-03-01.
    const std::string today = util::format_stored(util::now_local()).substr(0, 10);
    // Characters unfit for a file name become hyphens: "qwen3:8b" turns into "qwen3-8b", and
    // "openai/gpt-4o" into "openai-gpt-4o".
    const std::string name = "olb-report-qwen3-8b-" + today + ".html";
    EXPECT_THAT(latest.out, HasSubstr("\nGenerating report for test run #2...\n✓ Report saved to " +
                                      name + "\nOpening in browser...\n"));
    EXPECT_TRUE(fs::exists(home_.path() / name));
    EXPECT_EQ(opened(1), std::vector<std::string>{"file://" + (home_.path() / name).string()});

    // Comparison run 0 is expected to act as no comparison: the command succeeds and the page has
    // no comparison section.
    auto chosen = run({"report", "--run", "1", "--no-browser", "--compare", "0"});
    ASSERT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_THAT(chosen.out,
                HasSubstr("✓ Report saved to olb-report-openai-gpt-4o-2025-03-01.html\n"));
    EXPECT_THAT(chosen.out, Not(HasSubstr("Opening in browser")));
    auto page = util::read_file(home_.path() / "olb-report-openai-gpt-4o-2025-03-01.html");
    ASSERT_TRUE(page);
    EXPECT_THAT(*page, HasSubstr("<title>OLB Report - openai/gpt-4o</title>"));
    EXPECT_THAT(*page, Not(HasSubstr("id=\"comparison\"")));
    // The one entry is left from the first report; --no-browser must not have added another.
    EXPECT_EQ(opened(1).size(), 1u);
}

TEST_F(ViewerCommands, ReportFileAddressIsEncoded) {
    db().create_run("m", "openrouter", "1.0.0", "judge");
    auto result = run({"report", "-o", "my report #1.html"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_THAT(result.out, HasSubstr("✓ Report saved to my report #1.html\n"));
    // A bare # would start a fragment and cut the path short, so it becomes %23 and each space
    // %20. The printed name above stays as typed.
    EXPECT_EQ(opened(1), std::vector<std::string>{"file://" + home_.path().string() +
                                                  "/my%20report%20%231.html"});
}

}  // namespace
}  // namespace olb::e2e
