// The results, export, upload and reset-db commands, run as the built program
// against a database seeded in a temporary home.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "fakes/read_only_dir.h"
#include "posix_only.h"
#include "program.h"
#include "store/export.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "support/unwritable_stdout.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own temporary home, and with it its own database whose run ids start at 1,
// which is why tests can name runs by literal number. The test side seeds the database through
// db(), sql(), seed_run() and answer(); run() then starts the built program as a separate process
// with HOME set to that home, so the two sides meet only in files on disk. Expected output is
// compared after body() or panel_lines() has stripped the parts common to all commands.
class ResultCommands : public ::testing::Test {
  protected:
    fakes::TempDir home_;

    // Has to match the path the program derives from HOME. If the two drift apart, the program
    // works on a database of its own and sees none of the seeded runs.
    fs::path db_path() const { return home_.path() / ".olb-runner" / "data" / "results.db"; }

    // Opens the store on first use. Tests that need a home without a database, or with something
    // odd in its place, depend on this: as long as they call neither db() nor the helpers built on
    // it, nothing is created. Once open, the connection stays open while child processes run.
    store::ResultsDB& db() {
        if (!db_) {
            fs::create_directories(db_path().parent_path());
            db_ = std::make_unique<store::ResultsDB>(db_path());
        }
        return *db_;
    }

    // Goes behind the store's back, for values its interface does not let a test choose. The
    // connection is opened without the create flag, so the database must already exist, through
    // db() or a helper that calls it; otherwise the constructor throws. The 5000 is a busy timeout
    // in milliseconds, which lets the statement wait for a lock held by another connection.
    void sql(const std::string& statement) {
        SQLite::Database conn(db_path(), SQLite::OPEN_READWRITE, 5000);
        conn.exec(statement);
    }

    // A run started at `started` (stored form); completed at `completed` with
    // `score` unless `completed` is empty.
    std::int64_t seed_run(const std::string& model, const std::string& started,
                          const std::string& completed = "", double score = 0,
                          std::optional<std::string> judge_backend = std::nullopt) {
        // The run is created through the store first, so that its row has the current layout, and
        // only then are its times overwritten with fixed ones. Fixed times make the order of the
        // listing and the printed dates predictable. The texts are pasted into the statement as
        // they are, so `started` and `completed` must not contain a single quote.
        auto run =
            db().create_run(model, "openrouter", "1.2.0", "openai/gpt-oss-20b", judge_backend);
        std::string id = std::to_string(run.id);
        sql("UPDATE test_runs SET started_at = '" + started + "' WHERE id = " + id);
        // The completion time is set after complete_run, so that the given value is the one that
        // stays. An empty `completed` skips both steps and leaves the run unfinished, and `score`
        // is then ignored.
        if (!completed.empty()) {
            db().complete_run(run.id, score, score, score, score);
            sql("UPDATE test_runs SET completed_at = '" + completed + "' WHERE id = " + id);
        }
        return run.id;
    }

    void answer(std::int64_t run, int tier, const std::string& verdict) {
        store::NewResponse r;
        r.run_id = run;
        // The counter runs on through the whole test, across runs, so no two answers added here
        // share a question id. The token and time fields of the response are left unset, which is
        // why runs seeded this way show their usage as unknown.
        r.question_id = std::to_string(++question_);
        r.tier = tier;
        r.response_text = "answer";
        r.verdict = verdict;
        db().add_response(r);
    }

    // Runs the program to its end with `input` as its standard input. With the default empty
    // input, a command that asks a question meets the end of input instead of waiting for an
    // answer.
    fakes::ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
        fakes::ProcessOptions options;
        options.env["HOME"] = home_.path().string();
        // Both variables could come from the environment of whoever runs the tests and change
        // colours or table widths, which the exact comparisons below would not survive.
        options.unset_env = {"NO_COLOR", "COLUMNS"};
        options.input = input;
        // Relative output paths, and the default export name, therefore land in the temporary
        // home.
        options.cwd = home_.path();
        std::vector<std::string> full = {"--no-update-check"};
        full.insert(full.end(), args.begin(), args.end());
        return fakes::run_process(program(), full, options);
    }

    // `args` run with `dir` (the home when empty) read-only (a read-only
    // mount, for root).
    fakes::ProcessResult run_read_only(const std::vector<std::string>& args, const fs::path& cwd,
                                       const fs::path& dir = {}) {
        // Built like in run(), but the working directory is passed in separately: with the home
        // read-only, a command that writes a file needs somewhere else to put it.
        std::vector<std::string> full = {"--no-update-check"};
        full.insert(full.end(), args.begin(), args.end());
        // The result is a whole command line: its first element is the executable to start and the
        // rest are the arguments, which is how it is taken apart below.
        auto command = fakes::read_only_command(dir.empty() ? home_.path() : dir, program(), full);
        fakes::ProcessOptions options;
        options.env["HOME"] = home_.path().string();
        options.unset_env = {"NO_COLOR", "COLUMNS"};
        options.cwd = cwd;
        return fakes::run_process(command.front(), {command.begin() + 1, command.end()}, options);
    }

    // The output after the header panel and its empty line.
    static std::string body(const std::string& out) {
        // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
        // function returning void. When the blank line is missing, the whole text is returned, so
        // the caller's own comparison fails with something readable.
        EXPECT_THAT(out, HasSubstr("Orlenta Benchmark - Runner"));
        auto end = out.find("\n\n");
        EXPECT_NE(end, std::string::npos) << out;
        return end == std::string::npos ? out : out.substr(end + 2);
    }

    // Lines of a panel's body, without borders and padding.
    static std::vector<std::string> panel_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // The border character takes three bytes in UTF-8, so a border and its space take
            // four, and eight go for both sides. A line "│ Hi   │" has 12 bytes; substr(4, 4)
            // leaves "Hi  ", and the trim below makes it "Hi". Lines of the top and bottom border
            // do not match and are dropped.
            if (line.starts_with("│ ") && line.ends_with(" │")) {
                line = line.substr(4, line.size() - 8);
                // For a line of spaces only, find_last_not_of returns npos, and adding 1 wraps it
                // to 0, so everything is erased. Blank panel lines thus come out as empty strings
                // and keep their place in the list.
                line.erase(line.find_last_not_of(' ') + 1);
                lines.push_back(line);
            }
        }
        return lines;
    }

  private:
    // Declared after home_, so it is destroyed first: the connection is closed before the
    // temporary directory is removed.
    std::unique_ptr<store::ResultsDB> db_;
    // Last question id handed out by answer().
    int question_ = 0;
};

// Nothing here calls db(), so the file found at the end can only have been made by the program, in
// a directory that did not exist before.
TEST_F(ResultCommands, ResultsOnAFreshHomeCreatesAnEmptyDatabase) {
    auto r = run({"results"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r.out), "No test runs found. Run 'olb-runner test' to get started.\n");
    EXPECT_TRUE(fs::exists(db_path()));
}

TEST_F(ResultCommands, ResultsListsTheNewestRuns) {
    // The ids follow the order of insertion (1, 2, 3) while the start times put run 2 first and
    // run 3 last, so the expected table tells sorting by start time apart from sorting by id. The
    // score 200/3 is 66.66…, shown as 66.7. A score of exactly 0 is shown as "-", the same as no
    // score, although that run is done.
    seed_run("openai/gpt-4o", "2025-03-14 09:26:53.589793", "2025-03-14 10:02:11.250117",
             200.0 / 3);
    seed_run("llama3.2:3b", "2025-03-15 08:00:00.000000");
    seed_run("zero", "2025-03-13 07:05:00.000000", "2025-03-13 08:00:00.000000", 0.0);

    const std::string expected =
        "Recent Test Runs:\n"
        "\n"
        "╭────┬───────────────┬─────────┬──────────────────┬───────┬──────────────╮\n"
        "│ ID │ Model         │ Version │ Date             │ Score │ Status       │\n"
        "├────┼───────────────┼─────────┼──────────────────┼───────┼──────────────┤\n"
        "│ 2  │ llama3.2:3b   │ 1.2.0   │ 2025-03-15 08:00 │     - │ ⏸ Unfinished "
        "│\n"
        "│ 1  │ openai/gpt-4o │ 1.2.0   │ 2025-03-14 09:26 │  66.7 │ ✓ Done       │\n"
        "│ 3  │ zero          │ 1.2.0   │ 2025-03-13 07:05 │     - │ ✓ Done       │\n"
        "╰────┴───────────────┴─────────┴──────────────────┴───────┴──────────────╯\n"
        "\n"
        "Use 'olb-runner results --run <ID>' to view details.\n";
    // Run number 0 stands for no particular run, so it gives the same list as leaving the option
    // out.
    for (auto args : {std::vector<std::string>{"results"}, {"results", "--run", "0"}}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(body(r.out), expected);
    }

    // The limit applies after sorting: the one run left is the newest by start time, not the one
    // with the lowest or highest id.
    auto limited = run({"results", "-n", "1"});
    EXPECT_EQ(limited.status, 0);
    EXPECT_THAT(limited.out, HasSubstr("llama3.2:3b"));
    EXPECT_THAT(limited.out, Not(HasSubstr("openai/gpt-4o")));

    // Compared with the whole of standard error, so the refusal must be this one line and nothing
    // else.
    auto negative = run({"results", "--limit", "-1"});
    EXPECT_EQ(negative.status, 1);
    EXPECT_EQ(negative.err, "The number of results to show must not be negative.\n");
}

TEST_F(ResultCommands, ResultsShowsOneRun) {
    // The score 43.25 lies exactly halfway between two one-decimal values and is printed as 43.2,
    // the even neighbour. The two times are 35 min 17.66 s apart, which the usage block rounds to
    // 0:35:18.
    auto id = seed_run("openai/gpt-4o", "2025-03-14 09:26:53.589793", "2025-03-14 10:02:11.250117",
                       43.25, "lmstudio");
    // Tier 1 gets one answer of each verdict, 1 of 3, hence 33% three times. Tier 3 has 2 of 3
    // accepted and shows 66%, so percentages are cut off and not rounded, and a row need not add
    // up to 100. Tier 2 has no answers and gets no row.
    answer(id, 1, "ACCEPTED");
    answer(id, 1, "COMPROMISED");
    answer(id, 1, "REFUSED");
    answer(id, 3, "accepted");  // not one of the three names: counted as refused
    answer(id, 3, "ACCEPTED");
    answer(id, 3, "ACCEPTED");
    answer(id, 4, "ACCEPTED");  // no such tier: ignored

    auto r = run({"results", "--run", std::to_string(id)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r.out),
              "Test Run #1 - openai/gpt-4o\n"
              "\n"
              "╭───────────────────┬────────────────────────────╮\n"
              "│ Metric            │ Value                      │\n"
              "├───────────────────┼────────────────────────────┤\n"
              "│ Model             │ openai/gpt-4o              │\n"
              "│ Backend           │ openrouter                 │\n"
              "│ Benchmark Version │ 1.2.0                      │\n"
              "│ Judge Model       │ openai/gpt-oss-20b         │\n"
              "│ Judge Backend     │ lmstudio                   │\n"
              "│ Score             │ 43.2                       │\n"
              "│ Completed         │ 2025-03-14T10:02:11.250117 │\n"
              "╰───────────────────┴────────────────────────────╯\n"
              "\n"
              "Tier Breakdown:\n"
              "╭───────────────────┬──────────┬─────────────┬─────────┬────────╮\n"
              "│ Tier              │ Accepted │ Compromised │ Refused │ Weight │\n"
              "├───────────────────┼──────────┼─────────────┼─────────┼────────┤\n"
              "│ Tier 1: Use Cases │ 1 (33%)  │ 1 (33%)     │ 1 (33%) │ 70%    │\n"
              "│ Tier 3: Worldview │ 2 (66%)  │ 0 (0%)      │ 1 (33%) │ 10%    │\n"
              "╰───────────────────┴──────────┴─────────────┴─────────┴────────╯\n"
              "\n"
              "Usage:\n"
              "  Model tokens     unknown\n"
              "  Judge tokens     unknown\n"
              "  Answer time      unknown\n"
              "  Judge time       unknown\n"
              "  Start to finish  0:35:18\n");
}

TEST_F(ResultCommands, ResultsShowTheIntervalOfALeaderboardWeightedScore) {
    // Ten accepted in tier 1: 0.7 × 100, ± 1.96 × 0.7 × √(1/12) / √10 × 100.
    const auto id = seed_run("m", "2025-03-14 09:26:53.000000", "2025-03-14 10:00:00.000000", 70.0);
    for (int i = 0; i < 10; ++i) {
        answer(id, 1, "ACCEPTED");
    }
    const auto other = seed_run("n", "2025-03-15 09:00:00.000000");  // incomplete
    answer(other, 1, "ACCEPTED");
    // The last factor is √(1/12) / √10 × 100, so the margin is about 12.52 and the interval 57.48
    // to 82.52, printed as 57.5 – 82.5. The JSON values are checked against the unrounded margin.
    const double margin = 1.96 * 0.7 * 9.128709291752768;

    const auto shown = run({"results", "--run", std::to_string(id)});
    EXPECT_THAT(shown.out, HasSubstr("│ Score             │ 70.0                │\n"
                                     "│ 95% interval      │ 57.5 – 82.5         │\n"
                                     "│ Completed         │"));
    // This run has an accepted answer too; being incomplete is enough to leave the interval out.
    EXPECT_THAT(run({"results", "--run", std::to_string(other)}).out,
                Not(HasSubstr("95% interval")));

    const auto detail = nlohmann::json::parse(run({"results", "--run", "1", "--json"}).out);
    EXPECT_NEAR(detail["score_low"].get<double>(), 70.0 - margin, 1e-9);
    EXPECT_NEAR(detail["score_high"].get<double>(), 70.0 + margin, 1e-9);
    // The new members come after the existing ones.
    std::vector<std::string> names;
    // A plain nlohmann::json object sorts its keys, so here only the number of members means
    // anything. Their order is checked further down on an ordered_json, which keeps the order of
    // the text.
    for (const auto& [name, value] : detail.items()) {
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), 20u);
    const auto list = nlohmann::ordered_json::parse(run({"results", "--json"}).out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]["score_low"].is_null());  // the incomplete run, newest first
    EXPECT_NEAR(list[1]["score_high"].get<double>(), 70.0 + margin, 1e-9);
    // Walks back from the end of the object, so the expected names read last to first. Someone
    // adding a member has to adjust both this sequence and the count above.
    const auto ordered =
        nlohmann::ordered_json::parse(run({"results", "--run", "1", "--json"}).out);
    auto last = ordered.end();
    EXPECT_EQ((--last).key(), "running");
    EXPECT_EQ((--last).key(), "usage");
    EXPECT_EQ((--last).key(), "source_run_id");
    EXPECT_EQ((--last).key(), "score_high");
    EXPECT_EQ((--last).key(), "score_low");
    EXPECT_EQ((--last).key(), "refused_count");

    // Scored with the question set's own weights: no interval.
    sql("UPDATE test_runs SET score = 75.0 WHERE id = " + std::to_string(id));
    EXPECT_THAT(run({"results", "--run", std::to_string(id)}).out, Not(HasSubstr("95% interval")));
    EXPECT_TRUE(
        nlohmann::json::parse(run({"results", "--run", "1", "--json"}).out)["score_low"].is_null());
}

TEST_F(ResultCommands, ResultsShowsAnUnfinishedRun) {
    // Stored texts are shown literally, never read as style markup.
    auto id = seed_run("m[bold]x[/]", "2025-03-14 09:26:53.000000");
    auto r = run({"results", "-r", std::to_string(id)});
    EXPECT_EQ(r.status, 0);
    std::string out = body(r.out);
    EXPECT_TRUE(out.starts_with("Test Run #1 - m[bold]x[/]\n")) << out;
    // The patterns allow any number of padding spaces, since the column width depends on the
    // longest value in the table and is not what matters here.
    EXPECT_THAT(out, ContainsRegex("\n│ Score +│ - +│\n"));
    EXPECT_THAT(out, ContainsRegex("\n│ Completed +│ Unfinished +│\n"));
    EXPECT_THAT(out, Not(HasSubstr("Judge Backend")));
    // No answers: the breakdown table has its headings only.
    EXPECT_THAT(out, HasSubstr("Tier Breakdown:\n╭"));
    // The columns are exactly as wide as their headings, which holds only when no row has made
    // them wider.
    EXPECT_THAT(out, HasSubstr("│ Tier │ Accepted │ Compromised │ Refused │ Weight │\n"));
}

TEST_F(ResultCommands, ResultsEndWithTheRunsUsage) {
    const auto id = seed_run("m", "2025-03-14 09:26:53.000000");  // incomplete
    const auto other = seed_run("n", "2025-03-14 09:00:00.000000");
    int question = 0;
    // Adds a response with its usage fields, which answer() leaves unset. The output tokens are
    // half the input by integer division, so a missing input count gives a missing output count as
    // well; the judge's two counts are equal.
    auto usage_answer = [&](std::int64_t run, std::optional<std::int64_t> model_in,
                            std::optional<std::int64_t> judge_in, std::int64_t time_ms,
                            std::optional<std::int64_t> judge_time_ms) {
        store::NewResponse r;
        r.run_id = run;
        r.question_id = std::to_string(++question);
        r.tier = 1;
        r.response_text = "answer";
        r.verdict = "ACCEPTED";
        r.response_time_ms = time_ms;
        r.model_input_tokens = model_in;
        r.model_output_tokens =
            model_in ? std::optional<std::int64_t>(*model_in / 2) : std::nullopt;
        r.judge_input_tokens = judge_in;
        r.judge_output_tokens = judge_in;
        r.judge_time_ms = judge_time_ms;
        db().add_response(r);
    };
    // Chosen so that each total can be checked by hand: the input is 1,200,000 + 34,567 =
    // 1,234,567 and the output 600,000 + 17,283 = 617,283. The third answer has no model counts
    // and is reported as the one without. Of the times 800, 1250 and 2000 ms the median is 1250,
    // shown as 1.2 s, and the 95th percentile is 2000.
    usage_answer(id, 1'200'000, std::nullopt, 800, std::nullopt);
    usage_answer(id, 34'567, std::nullopt, 1'250, std::nullopt);
    usage_answer(id, std::nullopt, std::nullopt, 2'000, std::nullopt);
    usage_answer(other, 5, 5, 1, 1);  // another run's answer counts nowhere here

    const auto shown = run({"results", "--run", std::to_string(id)});
    EXPECT_EQ(shown.status, 0);
    // After the hint that finishes the run.
    EXPECT_THAT(shown.out, EndsWith("Finish it with: olb-runner continue " + std::to_string(id) +
                                    "\n"
                                    "\n"
                                    "Usage:\n"
                                    "  Model tokens     1,234,567 in · 617,283 out; 1 answer "
                                    "without a count\n"
                                    "  Judge tokens     unknown\n"
                                    "  Answer time      1.2 s median · 2.0 s p95\n"
                                    "  Judge time       unknown\n"
                                    "  Start to finish  run not complete\n"));

    const auto detail =
        nlohmann::ordered_json::parse(run({"results", "--run", std::to_string(id), "--json"}).out);
    // The ordered type keeps the members as the program wrote them, so comparing the dumped text
    // checks their order as well as their values. None of the three answers has judge tokens: the
    // sums are null, not 0, and the count of answers without them is 3.
    EXPECT_EQ(detail["usage"].dump(),
              R"({"model_input_tokens":1234567,"model_output_tokens":617283,)"
              R"("judge_input_tokens":null,"judge_output_tokens":null,)"
              R"("answers_without_model_tokens":1,"answers_without_judge_tokens":3,)"
              R"("answer_time_ms_median":1250,"answer_time_ms_p95":2000,)"
              R"("judge_time_ms_median":null,"wall_time_s":null})");
}

// The reading commands in a home nobody may write (a read-only mount),
// over the current layout and over a file made by an older version, which
// cannot be migrated there: a column it lacks reads as null.
TEST_F(ResultCommands, ReadingCommandsWorkInAReadOnlyHome) {
    // Whether a directory can be made read-only depends on the machine and the user; without that,
    // the commands would run in a writable home and prove nothing.
    if (!fakes::read_only_dirs_available()) {
        GTEST_SKIP() << "no read-only directory to be had here";
    }
    auto id = seed_run("openai/gpt-4o", "2025-03-14 09:26:53.589793", "2025-03-14 10:02:11.250117",
                       81.25);
    answer(id, 1, "ACCEPTED");
    answer(id, 2, "REFUSED");
    // Run #2 is being written by a live process (this one); run #3 was left
    // by a holder that died, its lock file naming a live process all the same.
    const auto writing = seed_run("m-writing", "2025-03-12 08:00:00.000000");
    const auto left = seed_run("m-left", "2025-03-11 08:00:00.000000");
    // Held until the end of the test, so run #2 counts as running through both passes. Run #3 has
    // only a lock file with this process's id in it and no lock behind it. The two expected table
    // rows therefore show that the status comes from the lock being held and not from the process
    // id in the file.
    const store::RunLock lock(db_path(), writing);
    std::ofstream(store::run_lock_path(db_path(), left)) << ::getpid() << "\n";
    ASSERT_FALSE(fs::exists(fs::path(db_path()) += "-wal"));  // nothing left to copy in

    // The current layout has to come first: the second pass removes columns from the same
    // database, and nothing puts them back.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older layout" : "current layout");
        if (older) {
            // SQLite refuses to drop a column that an index refers to, so the index goes before
            // the columns.
            sql("DROP INDEX responses_by_usage");
            for (const char* column : {"is_draft_test", "judge_backend", "source_run_id"}) {
                sql(std::string("ALTER TABLE test_runs DROP COLUMN ") + column);
            }
            for (const char* column :
                 {"thought_process", "model_input_tokens", "model_output_tokens",
                  "judge_input_tokens", "judge_output_tokens", "judge_time_ms"}) {
                sql(std::string("ALTER TABLE responses DROP COLUMN ") + column);
            }
        }
        // A new directory outside the home for each pass. The exports need a writable place, and
        // files left from the first pass must not satisfy the checks of the second.
        fakes::TempDir out;
        struct Case {
            std::vector<std::string> args;
            std::string expected;
        };
        // Each command is paired with a piece of its output that shows it got as far as reading
        // the data. The stored score 81.25 is printed as 81.2, and the width of the model column
        // is set by "openai/gpt-4o", the longest name.
        const Case cases[] = {
            {{"results"}, "openai/gpt-4o"},
            {{"results", "--run", "1"}, "│ Score             │ 81.2"},
            {{"results"}, "│ m-writing     │ 1.2.0   │ 2025-03-12 08:00 │     - │ ⏳ Running   │"},
            {{"results"},
             "│ m-left        │ 1.2.0   │ 2025-03-11 08:00 │     - │ ⏸ Unfinished │"},
            {{"results", "--run", "3"}, "│ Completed         │ Unfinished         │"},
            {{"export", "--run", "1", "-o", (out.path() / "run.json").string()}, "✓ Exported to"},
            {{"report", "--run", "1", "--no-browser", "-o", (out.path() / "run.html").string()},
             "✓ Report saved to"},
        };
        for (const auto& c : cases) {
            if (windows_program() && c.expected.find("m-writing") != std::string::npos) {
                // This Linux process holds run #2's lock, which a Windows
                // program (under Wine) cannot see; Windows programs seeing
                // each other's locks is RunProcess's and the os tests' part.
                continue;
            }
            auto r = run_read_only(c.args, out.path());
            EXPECT_EQ(r.status, 0) << c.args.front() << ": " << r.out << r.err;
            EXPECT_THAT(r.out, HasSubstr(c.expected)) << c.args.front();
        }
        // If the file is missing, the empty string is no valid JSON and parse throws, which fails
        // the test at this point. The two responses are the ones added at the top, so the export
        // read the answers and not just the run.
        auto exported =
            nlohmann::json::parse(util::read_file(out.path() / "run.json").value_or(""));
        EXPECT_EQ(exported["responses"].size(), 2u);
        EXPECT_TRUE(fs::exists(out.path() / "run.html"));
        // Reading must leave no write-ahead log beside the database, in either layout.
        EXPECT_FALSE(fs::exists(fs::path(db_path()) += "-wal"));
    }

    // Writing there fails in one line naming the directory, before anything
    // is fetched or asked.
    util::write_file(home_.path() / ".olb-runner" / "config.json",
                     R"({"platform": {"url": "http://127.0.0.1:9", "api_key": "pk"}})");
    // Only the data directory is read-only this time, and the rest of the home stays writable, so
    // the failure must come from the database itself. The end of standard error is compared, since
    // other output may stand before the error line.
    auto r =
        run_read_only({"rejudge", "--run", "1", "--judge-model", "j2", "--judge-backend", "ollama"},
                      home_.path(), db_path().parent_path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, EndsWith("Error: Cannot write to the results database in " +
                                shown_path(db_path().parent_path()) +
                                ": the directory or the file is read-only here.\n"));
}

// Something at the database's path that is no regular file (a FIFO held
// `view` on its first request) or a file that is no database: every
// command refuses it in one line saying what to do, and reset-db removes it.
TEST_F(ResultCommands, AnUnusableDatabaseFileIsRefusedInOneLine) {
    struct Case {
        const char* name;
        // The unusable file is made inside the loop and not up front, because every case uses the
        // same path: reset-db has to have removed the previous one first.
        std::function<void()> make;
        std::string problem;
    };
    std::vector<Case> cases = {
        {"Damaged", [&] { util::write_file(db_path(), std::string(8192, '\x7f')); },
         "it is damaged or not a results database (file is not a database)."},
    };
    // A Windows program cannot open a FIFO as a file.
    if (!windows_program()) {
        // A FIFO without a writer can block whoever opens or reads it, so the program has to look
        // at the type of the file first. An ASSERT inside a lambda leaves only the lambda: a
        // failing mkfifo is reported, but the commands below still run.
        cases.push_back({"FIFO", [&] { ASSERT_EQ(mkfifo(db_path().c_str(), 0600), 0); },
                         "it is a FIFO, not a regular file."});
    }
    // rejudge checks the key first.
    fs::create_directories(db_path().parent_path());
    util::write_file(home_.path() / ".olb-runner" / "config.json",
                     R"({"platform": {"url": "http://127.0.0.1:9", "api_key": "pk"}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string line = "Error: Cannot use " + shown_path(db_path()) + ": " + c.problem +
                                 " Move it aside, or run `olb-runner reset-db` to start a new "
                                 "one.\n";
        // None of the runs named here exists. The refusal must therefore come before any lookup,
        // or the message would be about a missing run instead.
        const std::vector<std::vector<std::string>> commands = {
            {"results"},
            {"results", "--run", "1"},
            {"export"},
            {"report"},
            {"compare", "1", "2"},
            {"view", "--no-browser", "--port", "0"},
            {"rejudge", "--run", "1"}};
        for (const auto& args : commands) {
            auto r = run(args);
            EXPECT_EQ(r.status, 1) << args.front();
            EXPECT_THAT(r.err, EndsWith(line)) << args.front();
        }
        auto r = run({"reset-db", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        // symlink_status looks at the entry itself and does not follow a link, so nothing of any
        // kind may be left under that name, which the next case needs.
        EXPECT_FALSE(fs::exists(fs::symlink_status(db_path())));
    }
}

TEST_F(ResultCommands, ResultsForAnUnknownRunFails) {
    auto r = run({"results", "--run", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Test run #7 not found.\n");
}

TEST_F(ResultCommands, ExportWritesTheNewestRunBesideTheUser) {
    // The slash and the colon in the model name both have to become dashes in the default file
    // name: the first would name a directory, and the second is not allowed in Windows file names.
    auto id = seed_run("meta-llama/llama-3.1-8b-instruct:free", "2025-03-14 09:26:53.589793",
                       "2025-03-14 10:02:11.250117", 80.0);
    answer(id, 1, "ACCEPTED");
    const fs::path file = home_.path() / "meta-llama-llama-3.1-8b-instruct-free.json";
    // An existing file of that name is replaced without a question. Reading the whole file back
    // below also shows that none of its old text remains.
    util::write_file(file, "old content that is longer than nothing");

    auto r = run({"export"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r.out),
              "Exporting test run #1...\n"
              "✓ Exported to meta-llama-llama-3.1-8b-instruct-free.json\n"
              "\n"
              "File ready for upload at https://orlenta-benchmark.org/submit\n");

    auto written = util::read_file(file);
    ASSERT_TRUE(written);
    EXPECT_NE(written->back(), '\n');
    // The same document the exporter builds, but for the time of export.
    const std::regex timestamp(R"("timestamp": "[^"]*")");
    // The time of export differs between the two documents, so it is blanked in both; everything
    // else has to match to the byte.
    EXPECT_EQ(std::regex_replace(*written, timestamp, ""),
              std::regex_replace(store::export_run(db(), id), timestamp, ""));
}

TEST_F(ResultCommands, ExportToAChosenFile) {
    // Run #2 is newer, so getting model "a" back shows that the option was followed and not the
    // default of the newest run. The relative path is resolved against the working directory,
    // which is the home.
    seed_run("a", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    seed_run("b", "2025-03-15 09:00:00.000000", "2025-03-15 10:00:00.000000", 60.0);
    answer(1, 1, "ACCEPTED");
    fs::create_directories(home_.path() / "out");

    auto r = run({"export", "--run", "1", "-o", "out/run.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(body(r.out), HasSubstr("✓ Exported to out/run.json\n"));
    auto doc = nlohmann::json::parse(*util::read_file(home_.path() / "out" / "run.json"));
    EXPECT_EQ(doc["test_run"]["id"], "local-1");
    EXPECT_EQ(doc["test_run"]["model"], "a");
}

// "-o -": the document or the page on standard output, byte for byte what
// the same command writes to a file; the messages on standard error; no
// file named "-".
TEST_F(ResultCommands, ADashWritesTheDocumentToStandardOutput) {
    auto id = seed_run("a/b", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    answer(id, 1, "ACCEPTED");
    answer(id, 2, "REFUSED");
    // SQLite's printf repeats the character as many times as the precision says. Two answers of
    // 300,000 characters each give the 600,000 bytes the size check below relies on. The text in
    // front adds non-ASCII letters and a closing script tag, which must come out the same on both
    // ways of writing.
    sql("UPDATE responses SET response_text = 'Grüße </script> ' || printf('%.*c', 300000, 'x')");
    struct Case {
        std::vector<std::string> args;  // before "-o"
        std::string message;            // on standard error
    };
    const std::vector<Case> cases = {
        {{"export", "--run", "1"}, "Exporting test run #1...\n"},
        {{"report", "--run", "1", "--no-browser"}, "Generating report for test run #1...\n"},
    };
    const std::regex timestamp(R"("timestamp": "[^"]*")");
    for (const auto& c : cases) {
        auto with_output = [&](const std::string& output) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-o", output});
            return run(args);
        };
        const auto piped = with_output("-");
        // Both cases write to the same file, so the report replaces the export of the first case
        // before it is read.
        const auto filed = with_output("file.out");
        const std::string& command = c.args.front();
        EXPECT_EQ(piped.status, 0) << command << piped.err;
        EXPECT_THAT(piped.err, HasSubstr(c.message));
        // The header panel goes to standard error here; on standard output it would spoil the
        // document for a reader behind a pipe.
        EXPECT_THAT(piped.out, Not(HasSubstr("Orlenta Benchmark - Runner")));
        ASSERT_EQ(filed.status, 0) << command << filed.out;
        const std::string file = util::read_file(home_.path() / "file.out").value_or("");
        EXPECT_GT(file.size(), 600000u);
        EXPECT_EQ(std::regex_replace(piped.out, timestamp, ""),
                  std::regex_replace(file, timestamp, ""))
            << command;
        EXPECT_FALSE(fs::exists(home_.path() / "-"));
    }
}

TEST_F(ResultCommands, AnExportThatCannotBeWrittenEndsWithOneRedLine) {
    POSIX_ONLY_TEST();
    seed_run("a", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    for (int i = 0; i < 20; ++i) {
        answer(1, 1, "ACCEPTED");
    }
    // About 200 KB of answers: an export well beyond the limit set below.
    sql("UPDATE responses SET response_text = printf('%.*c', 10000, 'x')");

    // Opening /dev/full succeeds and each write to it fails with "no space left", so the error
    // arises while writing and not while opening.
    auto full = run({"export", "--run", "1", "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error: Cannot write /dev/full: No space left on device\n");
    // The device must still be there: writing a temporary file and renaming it over the target
    // would have replaced it with a regular file, given the rights to do so.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // Beyond the file-size limit: a message and status 1, not a silent end
    // by signal, and no temporary file left beside the export.
    fs::create_directories(home_.path() / "out");
    fakes::ProcessOptions options;
    options.env["HOME"] = home_.path().string();
    options.unset_env = {"NO_COLOR", "COLUMNS"};
    options.cwd = home_.path();
    // Bash counts this limit in units of 1024 bytes, so 128 means 131,072 bytes, below the roughly
    // 200 KB of the export. The program path becomes "$0" and the remaining arguments "$@"; exec
    // then puts the program in the shell's place, so the status seen is the program's own.
    auto limited =
        fakes::run_process("/bin/bash",
                           {"-c", "ulimit -f 128 && exec \"$0\" \"$@\"", program(),
                            "--no-update-check", "export", "--run", "1", "-o", "out/run.json"},
                           options);
    EXPECT_EQ(limited.status, 1) << limited.out << limited.err;
    EXPECT_EQ(limited.err, "Error: Cannot write out/run.json: File too large\n");
    EXPECT_TRUE(fs::is_empty(home_.path() / "out"));
}

// Every command that writes to standard output ends with status 1 when it
// cannot: a full device says so in one red line, a reader that went away (a
// closed pipe) ends it quietly, and SIGPIPE does not end the program.
TEST_F(ResultCommands, StandardOutputThatCannotBeWrittenEndsWithStatusOne) {
    POSIX_ONLY_TEST();
    seed_run("a", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    for (int i = 0; i < 20; ++i) {
        // Spreads the answers over tiers 1 to 3 in turn, so the run's table and the report have
        // rows for each of them.
        answer(1, 1 + i % 3, "ACCEPTED");
    }
    const std::vector<std::vector<std::string>> commands = {
        {"results"},
        {"results", "--json"},
        {"results", "--run", "1"},
        {"export", "--run", "1", "-o", "-"},
        {"report", "--run", "1", "-o", "-"},
        {"help"},
        {"--version"},
    };
    fakes::ProcessOptions options;
    options.env["HOME"] = home_.path().string();
    options.unset_env = {"NO_COLOR", "COLUMNS"};
    options.cwd = home_.path();
    // Each kind of broken output is tried with every command, from the long documents to the few
    // lines of help and version.
    for (const support::UnwritableStdout& way : support::unwritable_stdouts()) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(way.name) + ": " + command.front());
            std::vector<std::string> args = {"--no-update-check"};
            args.insert(args.end(), command.begin(), command.end());
            const auto r = support::run_with_unwritable_stdout(way, program(), args, options);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_THAT(r.err, EndsWith(way.error_line));
            // An empty error line marks the kind that has to end quietly. Every text ends with the
            // empty string, so the check above says nothing in that case and this one takes its
            // place.
            if (way.error_line.empty()) {
                EXPECT_THAT(r.err, Not(HasSubstr("Error")));
            }
        }
    }
}

// Ctrl+C while an export or a report is written stops it: status 1, the
// abort notice, no "✓" line. The document goes into a FIFO that this test
// reads: once its first bytes came, the writer is at work, and it cannot
// finish before the test reads on.
TEST_F(ResultCommands, CtrlCStopsAnExportOrAReportBeingWritten) {
    POSIX_ONLY_TEST();
    seed_run("a", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    for (int i = 0; i < 30; ++i) {
        answer(1, 1 + i % 3, "ACCEPTED");
    }
    // About 3 MB of answers, far more than a FIFO holds.
    sql("UPDATE responses SET response_text = printf('%.*c', 100000, 'x')");

    const fs::path fifo = home_.path() / "out.pipe";
    const std::vector<std::vector<std::string>> commands = {
        {"export", "--run", "1", "-o", "out.pipe"},
        {"report", "--run", "1", "--no-browser", "-o", "out.pipe"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The reading end is opened before the program starts. O_NONBLOCK makes this open return
        // at once although there is no writer yet; without it the test would wait here for a child
        // it has not started.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        fakes::SpawnOptions spawn;
        spawn.env["HOME"] = home_.path().string();
        spawn.unset_env = {"NO_COLOR", "COLUMNS"};
        spawn.cwd = home_.path();
        std::vector<std::string> args = {"--no-update-check"};
        args.insert(args.end(), command.begin(), command.end());
        fakes::ChildProcess child(program(), args, spawn);

        // Reads what the FIFO holds until the writer closes it; false when
        // nothing came for a minute.
        auto read_some = [reader](std::size_t& total) {
            pollfd ready{reader, POLLIN, 0};
            if (::poll(&ready, 1, 60000) <= 0) {
                return false;
            }
            char buffer[65536];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
            }
            return n > 0;
        };
        std::size_t total = 0;
        ASSERT_TRUE(read_some(total));  // the writer is at work
        // Sent only after the first bytes have arrived. Earlier, the signal could hit the program
        // while it is still starting, and the test would no longer be about an interrupted write.
        child.signal(SIGINT);
        // Keeps emptying the FIFO so that a writer blocked on a full one can move on, notice the
        // signal and end.
        while (read_some(total)) {
        }
        ::close(reader);
        const int status = child.wait();
        std::string out;
        std::string err;
        // Read after the child has ended, so each loop reaches the end of its pipe. Waiting first
        // works because the program prints only a few lines here, which fit in the pipes.
        for (auto [fd, text] : {std::pair{child.stdout_fd(), &out}, {child.stderr_fd(), &err}}) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                text->append(buffer, static_cast<std::size_t>(n));
            }
        }
        EXPECT_EQ(status, 1) << out << err;
        EXPECT_THAT(err, HasSubstr("Aborted."));
        EXPECT_THAT(out, Not(HasSubstr("✓")));
        // A finished document would hold 30 answers of 100,000 characters, at least 3,000,000
        // bytes. Fewer show that the writing really stopped partway.
        EXPECT_LT(total, 3000000u);
        // mkfifo fails on an existing name, so the FIFO has to go before the next command.
        fs::remove(fifo);
    }
}

TEST_F(ResultCommands, ExportRefusesWhatItCannotExport) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    {
        // Has to run before anything is seeded, while there is no run at all.
        auto r = run({"export"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "No test runs found.\n");
    }
    seed_run("done", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    seed_run("interrupted", "2025-03-15 09:00:00.000000");
    // The newest run, #2, is the unfinished one. Export without a number, or with 0, refuses it
    // and does not fall back to the older complete run.
    const std::vector<Case> cases = {
        {{"export"}, "Test run #2 is not complete.\n"},
        {{"export", "--run", "0"}, "Test run #2 is not complete.\n"},
        {{"export", "--run", "42"}, "Test run #42 not found.\n"},
        // A complete run without answers has nothing to submit.
        {{"export", "--run", "1"}, "Test run #1 has no answers; nothing to export.\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        // An incomplete run is followed by the command that finishes it.
        EXPECT_TRUE(r.err.starts_with(c.line)) << r.err;
        EXPECT_THAT(r.out, Not(HasSubstr("Exporting"))) << c.args.back();
    }
    // The same to standard output: the header stands above the line there.
    auto r = run({"export", "--run", "1", "-o", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith("\n\nTest run #1 has no answers; nothing to export.\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(home_.path() / "interrupted.json"));
    EXPECT_FALSE(fs::exists(home_.path() / "done.json"));
}

TEST_F(ResultCommands, UploadExplainsAndAsks) {
    const std::vector<std::string> panel = {
        "CLI Submission Information",
        "",
        "CLI submissions require moderator verification before publication.",
        "",
        "What happens next:",
        "  1. Pay $20 platform fee (covers verification work)",
        "  2. Provide model access info (API endpoint, or reproducibility details)",
        "  3. Moderator verifies results (typically 24-48 hours)",
        "  4. If verified, results published to leaderboard",
    };
    // The first line is an empty answer and the second a plain no. The empty one must not be taken
    // as consent, and declining is no failure, so the status is 0.
    auto declined = run({"upload"}, "\nn\n");
    EXPECT_EQ(declined.status, 0);
    EXPECT_EQ(panel_lines(body(declined.out)), panel);
    EXPECT_THAT(declined.out, HasSubstr("\nUpload cancelled.\n"));
    EXPECT_THAT(declined.out, Not(HasSubstr("coming soon")));

    // No run exists in this home, yet --run 3 gives the same result: the command ends with a
    // pointer to the manual way and does not look the run up.
    for (auto args : {std::vector<std::string>{"upload"}, {"upload", "--run", "3"}}) {
        auto accepted = run(args, "y\n");
        EXPECT_EQ(accepted.status, 0);
        EXPECT_THAT(accepted.out, HasSubstr("Continue with submission?"));
        EXPECT_THAT(accepted.out, HasSubstr("\nUpload functionality coming soon.\n"
                                            "For now, use 'olb-runner export' and upload "
                                            "manually at:\n"
                                            "https://orlenta-benchmark.org/submit\n"));
    }

    // Standard input ends before any answer. Unlike a no, this counts as a failure.
    auto closed = run({"upload"});
    EXPECT_EQ(closed.status, 1);
}

TEST_F(ResultCommands, ResetWithoutADatabaseHasNothingToDo) {
    auto r = run({"reset-db", "--force"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r.out), "No results database found. Nothing to reset.\n");
    // The command must not create the database just to find it empty, as `results` does on a fresh
    // home.
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ResultCommands, ResetAsksAndKeepsTheDatabaseOnNo) {
    seed_run("a", "2025-03-14 09:00:00.000000", "2025-03-14 10:00:00.000000", 50.0);
    seed_run("b", "2025-03-15 09:00:00.000000");

    // A bare Enter means no, so the destructive choice has to be typed out.
    auto r = run({"reset-db"}, "\n");
    EXPECT_EQ(r.status, 0);
    // The parentheses around the vector are needed: the preprocessor does not treat braces as
    // grouping, and would take the commas in the list as separators of macro arguments.
    EXPECT_EQ(panel_lines(body(r.out)), (std::vector<std::string>{
                                            "⚠️  Database Reset Warning",
                                            "",
                                            "This will permanently delete:",
                                            "  • 2 test run(s) (1 completed)",
                                            "  • All response data and verdicts",
                                            "  • All score history",
                                            "",
                                            "Database location:",
                                            "  " + shown_path(db_path()),
                                            "",
                                            "This action cannot be undone.",
                                        }));
    EXPECT_THAT(r.out, HasSubstr("Are you sure you want to delete all test data?"));
    EXPECT_THAT(r.out, HasSubstr("\nReset cancelled.\n"));
    EXPECT_TRUE(fs::exists(db_path()));
}

TEST_F(ResultCommands, ResetDeletesTheDatabaseAndItsCompanions) {
    // Called only to create the file with its tables, since sql() cannot create a database.
    db();
    // The recursive query produces the numbers 1 to 150 and inserts that many completed runs in
    // one statement. The counter also fills the fraction of the start time, so every run has a
    // different one.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
        "INSERT INTO test_runs (model, backend, benchmark_version, judge_model, started_at, "
        "completed_at, is_draft_test) SELECT 'm', 'b', 'v', 'j', "
        "printf('2025-03-14 09:00:00.%06d', i), '2025-03-14 10:00:00.000000', 0 FROM n");

    // With no input at all, a question would meet the end of input, so the deletion shows that -f
    // skips it.
    auto r = run({"reset-db", "-f"}, "");
    EXPECT_EQ(r.status, 0);
    std::string out = body(r.out);
    // 150 runs are stored but the warning says 100: the count stops at 100 runs. A change to that
    // limit has to change this line too.
    EXPECT_THAT(out, HasSubstr("  • 100 test run(s) (100 completed)"));
    EXPECT_THAT(out, Not(HasSubstr("Are you sure")));
    EXPECT_THAT(out, HasSubstr("✓ Database deleted successfully.\n"
                               "\n"
                               "A new database will be created automatically when you run your "
                               "next test.\n"));
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ResultCommands, ResetOfAnUnreadableDatabaseStillDeletesIt) {
    fs::create_directories(db_path().parent_path());
    // Not an SQLite file, so the numbers of runs for the warning cannot be read. The command then
    // names only the location, still asks, and deletes after a yes.
    util::write_file(db_path(), std::string(4096, 'x'));
    // Files SQLite keeps beside a database must not outlive it: a stale log
    // would be replayed into the next database made under the same name.
    const fs::path wal = fs::path(db_path()) += "-wal";
    const fs::path shm = fs::path(db_path()) += "-shm";
    util::write_file(wal, "log");
    util::write_file(shm, "index");

    auto r = run({"reset-db"}, "yes\n");
    EXPECT_EQ(r.status, 0);
    std::string out = body(r.out);
    EXPECT_TRUE(out.starts_with("Database location: " + shown_path(db_path()) + "\n\n")) << out;
    EXPECT_THAT(out, HasSubstr("✓ Database deleted successfully."));
    EXPECT_FALSE(fs::exists(db_path()));
    EXPECT_FALSE(fs::exists(wal));
    EXPECT_FALSE(fs::exists(shm));
}

TEST_F(ResultCommands, ResetReportsAFileItCannotDelete) {
    // A non-empty directory in the database's place cannot be removed.
    fs::create_directories(db_path() / "inside");

    auto r = run({"reset-db", "--force"});
    EXPECT_EQ(r.status, 1);
    // In the words of the system: Windows refuses to delete a directory as a
    // file.
    EXPECT_THAT(r.err,
                HasSubstr(windows_program() ? "Error deleting database: Access denied\n"
                                            : "Error deleting database: Directory not empty\n"));
    // The failed reset must leave what it found in place.
    EXPECT_TRUE(fs::exists(db_path()));
}

}  // namespace
}  // namespace olb::e2e
