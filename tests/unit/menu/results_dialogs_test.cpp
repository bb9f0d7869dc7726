// The results dialogues over a results database in a temporary home.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/paths.h"
#include "fakes/recording_server.h"
#include "menu/screens.h"
#include "screen_env.h"
#include "store/export.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"
#include "util/endpoints.h"
#include "util/files.h"
#include "util/time_format.h"

namespace olb::menu::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The values add_run writes over a fresh run. The defaults describe a finished run; an empty
// completed_at makes it unfinished. Start and completion lie on different days, so a file name
// with 2025-01-31 shows that the completion date was used.
struct StoredRun {
    std::string model = "openai/gpt-4o";
    std::string started_at = "2025-01-30 10:00:00.000000";
    std::optional<std::string> completed_at = "2025-01-31 09:15:00.000000";
    // 43.25 is exact in binary and lies halfway between 43.2 and 43.3. The screens are expected to
    // show 43.2, the tie going to the even digit.
    std::optional<double> score = 43.25;
    std::optional<std::string> judge_backend = "openrouter";
};

// A test scripts its answers, calls a screen function with io_ and reads printed(). Several tests
// write run ids as literals, which works because the runs of a new database are numbered from 1.
class ResultsDialogs : public ScreenEnv {
  protected:
    fs::path db_path() { return config::get_data_dir() / "results.db"; }

    // Creates the run and one judged answer through the store, then overwrites times and scores
    // with plain SQL, so that they are fixed and follow neither the clock nor the answer's
    // verdict.
    std::int64_t add_run(const StoredRun& row = {}) {
        store::ResultsDB db;
        const auto run =
            db.create_run(row.model, "openrouter", "1.0.0", "judge-model", row.judge_backend);
        db.add_response(
            {run.id, "q1", 1, "An answer", "ACCEPTED", std::nullopt, "Fine", std::nullopt, 120});
        // A second connection to a file that db still has open: SQLite would refuse the update
        // while the other one held a write transaction. Without OPEN_CREATE, a wrong path throws
        // instead of making an empty database.
        SQLite::Database sql(db_path().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(
            sql,
            "UPDATE test_runs SET started_at = ?, completed_at = ?, score = ?, "
            "tier1_score = ?, tier2_score = ?, tier3_score = ? WHERE id = ?");
        // Parameters count from 1, and one left unbound is NULL in SQLite. That is how a missing
        // completed_at or score gets stored.
        update.bind(1, row.started_at);
        if (row.completed_at) {
            update.bind(2, *row.completed_at);
        }
        // Parameters 3 to 6 are the total and the three tier scores, which share the one value.
        for (int column = 3; column <= 6; ++column) {
            if (row.score) {
                update.bind(column, *row.score);
            }
        }
        update.bind(7, static_cast<std::int64_t>(run.id));
        update.exec();
        return run.id;
    }

    static std::string today() {
        const auto now = util::now_local();
        return fmt::format("{:04d}-{:02d}-{:02d}", now.year, now.month, now.day);
    }
};

TEST_F(ResultsDialogs, RecentRunsOfAnEmptyDatabase) {
    answers("\n");
    view_recent_runs(io_);
    // The whole output is compared, so a missing or extra blank line fails too.
    EXPECT_EQ(printed(),
              "\nNo test runs found. Run 'olb-runner test' to get started.\n\n"
              "Press Enter to continue: \n");
}

TEST_F(ResultsDialogs, RecentRunsShowTheTenNewestWithTheirScoresAndStates) {
    // The day sets the order: model-1 is the oldest of eleven and must drop off a list of ten. Run
    // 11 has neither completion nor score, and run 10 has a score of 0.
    for (int day = 1; day <= 11; ++day) {
        StoredRun row;
        row.model = fmt::format("model-{}", day);
        row.started_at = fmt::format("2025-02-{:02d} 08:{:02d}:00.000000", day, day);
        if (day == 11) {
            row.completed_at.reset();
            row.score.reset();
        }
        if (day == 10) {
            row.score = 0.0;
        }
        add_run(row);
    }
    answers("\n");
    view_recent_runs(io_);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Recent Test Runs"));
    // The blank after the name matters, because "model-1" alone is also found in model-10 and
    // model-11.
    EXPECT_THAT(out, Not(HasSubstr("model-1 ")));
    for (int day = 2; day <= 11; ++day) {
        EXPECT_THAT(out, HasSubstr(fmt::format("model-{} ", day)));
    }
    // Positions in the text stand for the order of the rows, newest first. Sorting by name would
    // put model-10 before model-11 and fail here.
    EXPECT_LT(out.find("model-11 "), out.find("model-10 "));
    EXPECT_LT(out.find("model-10 "), out.find("model-2 "));

    // Cuts out the printed line that holds the model, from after the newline before it up to the
    // newline behind it, so that text in another row cannot satisfy a check.
    auto line_of = [&out](const std::string& model) {
        const auto at = out.find(model + " ");
        return out.substr(out.rfind('\n', at) + 1, out.find('\n', at) - out.rfind('\n', at) - 1);
    };
    EXPECT_THAT(line_of("model-11"), HasSubstr("2025-02-11 08:11"));
    EXPECT_THAT(line_of("model-11"), HasSubstr("⏸ Unfinished"));  // no process writes it
    EXPECT_THAT(line_of("model-11"), HasSubstr(" - "));
    // A score of 0 is shown as a dash, just like no score, even though the run is done.
    EXPECT_THAT(line_of("model-10"), HasSubstr(" - "));
    EXPECT_THAT(line_of("model-10"), HasSubstr("✓ Done"));
    EXPECT_THAT(line_of("model-9"), HasSubstr(" 43.2 "));
}

TEST_F(ResultsDialogs, RunDetailsPromptAnswers) {
    StoredRun plain;
    plain.judge_backend.reset();
    plain.score = 0.0;
    const auto id = add_run(plain);
    // The cases below type the id 1 literally, so the numbering is settled before they run.
    ASSERT_EQ(id, 1);
    add_run();

    struct Case {
        std::string answer;
        std::string expected;
        bool pause_after_empty_line;
    };
    // An empty answer is invalid here, while the report and the export take it as the latest run.
    // -3 is read as a whole number and so gets as far as the lookup, where it is not found; 1.5
    // does not get that far.
    const std::vector<Case> cases = {
        {"", "\nInvalid run ID\nPress Enter to continue", false},
        {"abc", "\nInvalid run ID\nPress Enter to continue", false},
        {"1.5", "\nInvalid run ID\nPress Enter to continue", false},
        {"99", "Test run #99 not found.\n\nPress Enter to continue", true},
        {"-3", "Test run #-3 not found.\n\nPress Enter to continue", true},
        {"1", "Test Run #1 - openai/gpt-4o", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer: '" + c.answer + "'");
        answers(c.answer + "\n\n");
        view_run_details(io_);
        EXPECT_THAT(printed(), HasSubstr(c.expected));
    }

    answers("1\n\n");
    view_run_details(io_);
    const std::string one = printed();
    EXPECT_THAT(one, HasSubstr("Benchmark Version"));
    // Without a judge backend the row is left out altogether, not shown empty. Run 2 below has one
    // and shows it.
    EXPECT_THAT(one, Not(HasSubstr("Judge Backend")));
    EXPECT_THAT(one, HasSubstr("Score"));
    EXPECT_THAT(one, ::testing::ContainsRegex("Score +│ +- +│"));
    EXPECT_THAT(one, ::testing::ContainsRegex("Status +│ +Completed"));

    answers("2\n\n");
    view_run_details(io_);
    EXPECT_THAT(printed(), ::testing::ContainsRegex("Judge Backend +│ +openrouter"));
    EXPECT_THAT(printed(), ::testing::ContainsRegex("Score +│ +43.2 +│"));
}

TEST_F(ResultsDialogs, RunDetailsOfAnIncompleteRun) {
    StoredRun row;
    row.completed_at.reset();
    add_run(row);
    // One script for two calls, each taking an id and a pause; the second call reads on where the
    // first stopped.
    answers("1\n\n1\n\n");
    view_run_details(io_);
    EXPECT_THAT(printed(), ::testing::ContainsRegex("Status +│ +Unfinished"));
    // With no completion time, the lock decides the status: a run whose lock is held is In
    // Progress, otherwise it is Unfinished. The lock has a name so that it lasts to the end of the
    // test; a temporary would be gone before the screen is drawn.
    const store::RunLock writing(db_path(), 1);
    view_run_details(io_);
    EXPECT_THAT(printed(), ::testing::ContainsRegex("Status +│ +In Progress"));
}

TEST_F(ResultsDialogs, ReportWithDefaultFileName) {
    StoredRun colon;
    colon.model = "llama3:8b";
    colon.started_at = "2025-01-01 00:00:00.000000";
    add_run(colon);
    const auto id = add_run();
    // The answers in order: empty for the latest run, empty for the default file name, n against
    // opening the browser, empty for the pause.
    answers("\n\nn\n\n");
    generate_report(io_);
    const std::string name = "olb-report-openai-gpt-4o-2025-01-31.html";
    EXPECT_THAT(printed(), HasSubstr("Output filename (" + name + "): "));
    EXPECT_THAT(printed(), HasSubstr(fmt::format("\nGenerating report for test run #{}...\n", id)));
    EXPECT_THAT(printed(), HasSubstr("✓ Report saved to " + name + "\n"));
    EXPECT_TRUE(fs::exists(home() / name));

    answers("1\n\nn\n\n");
    generate_report(io_);
    // A colon in the model name becomes a dash, as the slash does above. This run started on
    // 2025-01-01, yet its file carries the completion date.
    EXPECT_TRUE(fs::exists(home() / "olb-report-llama3-8b-2025-01-31.html"));
}

TEST_F(ResultsDialogs, ReportOfAnIncompleteRunIsDatedToday) {
    StoredRun row;
    // A report can be made of an unfinished run, which the export refuses. With no completion date
    // to use, the file name takes the current one.
    row.completed_at.reset();
    add_run(row);
    answers("\n\nn\n\n");
    generate_report(io_);
    const std::string name = "olb-report-openai-gpt-4o-" + today() + ".html";
    EXPECT_THAT(printed(), HasSubstr("✓ Report saved to " + name + "\n"));
    EXPECT_TRUE(fs::exists(home() / name));
}

TEST_F(ResultsDialogs, ReportOpensTheFileInTheBrowser) {
    add_run();
    // A stand-in opener on PATH records the address it is given.
    fakes::TempDir bin;
    const fs::path log = bin.path() / "opened.log";
    {
        // The block closes the file before it is run: the script has to be flushed, and Linux
        // refuses to execute a file that is open for writing.
        std::ofstream opener(bin.path() / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    }
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    {
        const support::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
        answers("\nmy report.html\ny\n\n");
        generate_report(io_);
    }

    // The opener runs detached: wait for its line.
    std::string opened;
    // A log that is not there yet reads as empty and keeps the wait going. The text is kept in
    // opened, so the check below sees the content that ended the wait.
    support::wait_until([&] {
        opened = util::read_file(log).value_or("");
        return !opened.empty();
    });
    // The name was typed without a directory and with a plain blank; the opener gets an absolute
    // file address with the blank as %20.
    EXPECT_EQ(opened, "file://" + (home() / "my%20report.html").string() + "\n");
}

// The run resolution shared by the report and the export.
TEST_F(ResultsDialogs, RunIdAnswersOfReportAndExport) {
    using Screen = void (*)(Io&);
    struct Case {
        std::string answer;
        std::string expected;
    };
    const std::vector<std::pair<std::string, Screen>> screens = {{"report", generate_report},
                                                                 {"export", export_results}};
    // This loop has to come before add_run, as it needs a database without runs.
    for (const auto& [name, screen] : screens) {
        SCOPED_TRACE(name);
        answers("\n\n");
        screen(io_);
        EXPECT_THAT(printed(), HasSubstr("No test runs found.\n\nPress Enter to continue"));
    }
    add_run();
    // 1.0 is refused although its value is whole and run 1 exists.
    const std::vector<Case> cases = {{"abc", "Invalid run ID\n\nPress Enter to continue"},
                                     {"1.0", "Invalid run ID\n\nPress Enter to continue"},
                                     {"7", "Test run #7 not found.\n\nPress Enter to continue"}};
    for (const auto& [name, screen] : screens) {
        for (const auto& c : cases) {
            SCOPED_TRACE(name + ": '" + c.answer + "'");
            answers(c.answer + "\n\n");
            screen(io_);
            EXPECT_THAT(printed(), HasSubstr(c.expected));
            // "Output" begins both "Output filename" and "Output path", so one check shows for
            // either screen that no file was asked for.
            EXPECT_THAT(printed(), Not(HasSubstr("Output")));
        }
    }
}

TEST_F(ResultsDialogs, ExportWritesTheDocumentUnderTheDefaultName) {
    const auto id = add_run();
    answers("\n\n\n");
    export_results(io_);
    const std::string out = printed();
    // The default name is the model with its slash replaced; unlike the report's, it carries no
    // date.
    EXPECT_THAT(out, HasSubstr("Output path (openai-gpt-4o.json): "));
    EXPECT_THAT(out, HasSubstr(fmt::format("\nExporting test run #{}...\n"
                                           "✓ Exported to openai-gpt-4o.json\n"
                                           "\n"
                                           "File ready for upload at {}\n",
                                           id, util::PLATFORM_SUBMIT_URL)));
    // The document of the export command, but for the time it was made.
    auto without_time = [](const std::string& text) {
        // ordered_json keeps the keys in document order and compares them in that order, so a
        // reordered document fails as well.
        auto document = nlohmann::ordered_json::parse(text);
        document["metadata"].erase("timestamp");
        return document;
    };
    store::ResultsDB db;
    const auto written = util::read_file(home() / "openai-gpt-4o.json");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(without_time(*written), without_time(store::export_run(db, id)));
}

TEST_F(ResultsDialogs, ExportIntoAMissingDirectoryCreatesIt) {
    add_run();
    // The path is relative and neither directory exists yet. The message repeats the path as
    // typed, while the file lands under home().
    answers("1\nout/new/run.json\n\n");
    export_results(io_);
    EXPECT_TRUE(fs::is_regular_file(home() / "out" / "new" / "run.json"));
    EXPECT_THAT(printed(), HasSubstr("✓ Exported to out/new/run.json\n"));
}

TEST_F(ResultsDialogs, ExportOfAnIncompleteRunIsRefused) {
    add_run();
    StoredRun incomplete;
    incomplete.started_at = "2025-03-01 00:00:00.000000";
    incomplete.completed_at.reset();
    add_run(incomplete);
    // The latest run is the incomplete one.
    answers("\n\n");
    export_results(io_);
    EXPECT_THAT(printed(), HasSubstr("Test run #2 is not complete.\n\nPress Enter to continue"));
    EXPECT_THAT(printed(), Not(HasSubstr("Output path")));
    // Both runs have the same model, so this one name would reveal an export of either. The screen
    // must not fall back to the older, finished run.
    EXPECT_FALSE(fs::exists(home() / "openai-gpt-4o.json"));
}

// A complete run without answers has nothing to submit: refused before the
// path is asked, nothing written.
TEST_F(ResultsDialogs, ExportOfARunWithoutAnswersIsRefused) {
    const auto id = add_run();
    SQLite::Database sql(db_path().string(), SQLite::OPEN_READWRITE);
    // The run keeps its completion time and score, so it passes as complete and is refused for its
    // missing answers alone.
    sql.exec("DELETE FROM responses");
    answers("\n\n");
    export_results(io_);
    EXPECT_THAT(printed(),
                HasSubstr(fmt::format(
                    "Test run #{} has no answers; nothing to export.\n\nPress Enter", id)));
    EXPECT_THAT(printed(), Not(HasSubstr("Output path")));
    EXPECT_FALSE(fs::exists(home() / "openai-gpt-4o.json"));
}

TEST_F(ResultsDialogs, DashboardWithoutDatabaseStartsNothing) {
    answers("\n");
    launch_dashboard(io_);
    EXPECT_EQ(printed(),
              "\nNo results database found.\nRun a test first to generate results.\n"
              "Press Enter to continue: \n");
    // Opening a database could create the file, so the screen has to look for it first and leave
    // nothing behind.
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ResultsDialogs, DashboardRefusesPortsItCannotUse) {
    // A stored run makes the database exist; without it the screen would stop before the port
    // matters.
    add_run();
    answers("70000\n\n");
    launch_dashboard(io_);
    EXPECT_THAT(printed(), HasSubstr("Invalid port 70000: use a number from 0 to 65535.\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("Starting server")));

    // Occupies a port for as long as it lives, so the viewer cannot bind it. The failure must come
    // before "Starting server" is printed, and the screen must still reach its pause.
    fakes::RecordingServer taken;
    answers(std::to_string(taken.port()) + "\n\n");
    launch_dashboard(io_);
    EXPECT_THAT(printed(),
                HasSubstr(fmt::format("Cannot start the viewer on port {}", taken.port())));
    EXPECT_THAT(printed(), Not(HasSubstr("Starting server")));
    EXPECT_THAT(printed(), HasSubstr("Press Enter to continue"));
}

}  // namespace
}  // namespace olb::menu::testing
