/*
 * Drives the results store through its own calls and checks what comes back, what lies in the
 * SQLite file and what happens when the file is old, damaged, read-only or swapped underneath it.
 * The fixture gives a test its own temporary directory. The store under test creates or opens the
 * file there, while separate raw connections look at it or plant rows, triggers and old layouts
 * that the store's calls would not produce. Several expectations rely on rows being numbered from
 * 1 in the order they are inserted, so adding or moving an insert can shift the numbers further
 * down. The read-only directory tests run in a child process and report by exit code.
 */
#include "store/results_db.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/process.h"
#include "fakes/read_only_dir.h"
#include "store/connection.h"
#include "store/database_files.h"
#include "store/database_keepalive.h"
#include "store/export.h"
#include "store/run_reader.h"
#include "support/temporary_home.h"
#include "util/files.h"

namespace olb::store {
namespace {

using ::testing::ElementsAre;

// Holds the temporary directory and the helpers that go around the store. No store is opened here,
// because some tests must first lay an older or unusable file at the path.
class ResultsDBTest : public ::testing::Test {
  protected:
    // Must stay above path_: members are initialised in the order of declaration, and path_ is
    // built from dir_.path().
    fakes::TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "results.db";

    // Opens without the create flag, so it throws if no file is there instead of quietly making an
    // empty one. The 5000 is the busy timeout in milliseconds: the connection waits that long for
    // a lock before failing.
    SQLite::Database raw() { return SQLite::Database(path_, SQLite::OPEN_READWRITE, 5000); }
    // Also creates the file, for the test where something other than the store puts a new database
    // at the path.
    SQLite::Database raw_create() {
        return SQLite::Database(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    }

    // (name, type, notnull, pk) of every column, in table order.
    std::vector<std::tuple<std::string, std::string, int, int>> columns(const std::string& table) {
        auto db = raw();
        SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
        std::vector<std::tuple<std::string, std::string, int, int>> out;
        // SQLite gives pk as the column's place within the primary key counted from 1, and 0 for a
        // column outside it; notnull is 1 or 0.
        while (info.executeStep()) {
            out.emplace_back(info.getColumn("name").getString(), info.getColumn("type").getString(),
                             info.getColumn("notnull").getInt(), info.getColumn("pk").getInt());
        }
        return out;
    }

    // Overwrites the start time the store has set, so that tests on ordering do not depend on how
    // quickly runs are created one after another. The text must have the stored form, with six
    // fractional digits, to compare correctly with other rows.
    void set_started_at(std::int64_t run_id, const std::string& when) {
        auto db = raw();
        SQLite::Statement update(db, "UPDATE test_runs SET started_at = ? WHERE id = ?");
        update.bind(1, when);
        update.bind(2, run_id);
        update.exec();
    }

    // Stores a minimal answer whose text follows from the question, so "17" gets "answer 17".
    // Returns the new row's id, or nothing if the run already holds an answer to that question.
    std::optional<std::int64_t> add(ResultsDB& db, std::int64_t run, const std::string& qid,
                                    int tier, const std::string& verdict = "ACCEPTED") {
        NewResponse r;
        r.run_id = run;
        r.question_id = qid;
        r.tier = tier;
        r.response_text = "answer " + qid;
        r.verdict = verdict;
        return db.add_response(r);
    }

    // Counts the rows of all runs together through a fresh connection, so it reports what is in
    // the file and not what the store believes. The temporary connection lives until the end of
    // the full expression, long enough to read the value.
    std::int64_t count_responses() {
        return raw().execAndGet("SELECT COUNT(*) FROM responses").getInt64();
    }

    // A file made by an early version: no is_draft_test, judge_backend,
    // source_run_id, thought_process or usage columns; one complete run
    // with one answer.
    void write_older_layout() {
        // The layout has 12 columns in test_runs and 10 in responses, and the migration tests
        // count on from these numbers. Neither insert names an id: an INTEGER primary key is
        // SQLite's rowid, so both rows get 1, which is why the answer can refer to run 1.
        auto db = SQLite::Database(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE test_runs (id INTEGER NOT NULL, model VARCHAR(128) NOT NULL, "
            "backend VARCHAR(64) NOT NULL, benchmark_version VARCHAR(32) NOT NULL, "
            "judge_model VARCHAR(128) NOT NULL, system_prompt TEXT, score FLOAT, "
            "tier1_score FLOAT, tier2_score FLOAT, tier3_score FLOAT, "
            "started_at DATETIME NOT NULL, completed_at DATETIME, PRIMARY KEY (id))");
        db.exec(
            "CREATE TABLE responses (id INTEGER NOT NULL, test_run_id INTEGER NOT NULL, "
            "question_id VARCHAR(64) NOT NULL, tier INTEGER NOT NULL, category VARCHAR(32), "
            "response_text TEXT NOT NULL, verdict VARCHAR(32) NOT NULL, "
            "verdict_normalized VARCHAR(16) NOT NULL, judge_reasoning TEXT, "
            "response_time_ms INTEGER, PRIMARY KEY (id), "
            "FOREIGN KEY(test_run_id) REFERENCES test_runs (id))");
        db.exec(
            "INSERT INTO test_runs (model, backend, benchmark_version, judge_model, started_at) "
            "VALUES ('old', 'openai', '1.0.0', 'judge', '2024-01-02 03:04:05.000000')");
        db.exec(
            "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
            "verdict_normalized) VALUES (1, '5', 1, 'text', 'ACCEPTED', 'pass')");
    }
};

// Which questions two runs answered with different texts (paired
// by question id and tier; answers without a partner do not count).
TEST_F(ResultsDBTest, ChangedAnswerTextsAreThePairsThatDiffer) {
    // The members stand as id then tier, while the keys expected in Case::changed are written tier
    // first, as in {2, "q2"}.
    struct Answer {
        std::string question_id;
        int tier;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Answer> a;
        std::vector<Answer> b;
        std::set<scoring::QuestionKey> changed;
    };
    // The first case stores the same answers in opposite orders, so pairing by row position would
    // report changes where there are none.
    const std::vector<Case> cases = {
        {"the same texts", {{"q1", 1, "x"}, {"q2", 2, "y"}}, {{"q2", 2, "y"}, {"q1", 1, "x"}}, {}},
        {"one pair differs",
         {{"q1", 1, "x"}, {"q2", 2, "y"}},
         {{"q1", 1, "x"}, {"q2", 2, "Y"}},
         {{2, "q2"}}},
        {"both pairs differ",
         {{"q1", 1, "x"}, {"q2", 2, "y"}},
         {{"q1", 1, "X"}, {"q2", 2, "Y"}},
         {{1, "q1"}, {2, "q2"}}},
        {"only unpaired answers differ",
         {{"q1", 1, "x"}, {"q3", 1, "a"}},
         {{"q1", 1, "x"}, {"q4", 1, "b"}},
         {}},
        {"the same id in another tier is no pair", {{"q1", 1, "x"}}, {{"q1", 2, "other"}}, {}},
        {"nothing stored", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Every case starts from a new file, so no runs or answers carry over. The store of the
        // round before is already closed, as it went out of scope with the loop body.
        std::filesystem::remove(path_);
        ResultsDB db(path_);
        const std::int64_t a = db.create_run("m", "lmstudio", "1.0.0", "j").id;
        const std::int64_t b = db.create_run("m", "lmstudio", "1.0.0", "j").id;
        // The pairs hold pointers to the two answer lists, so the loop fills both runs without
        // copying them.
        for (const auto& [run, answers] : {std::pair{a, &c.a}, std::pair{b, &c.b}}) {
            for (const Answer& answer : *answers) {
                NewResponse r;
                r.run_id = run;
                r.question_id = answer.question_id;
                r.tier = answer.tier;
                r.response_text = answer.text;
                r.verdict = "ACCEPTED";
                db.add_response(r);
            }
        }
        RunReader reader(db);
        // Asked in both directions, since the result must not depend on which run is named first.
        EXPECT_EQ(reader.changed_answer_texts(a, b), c.changed) << c.name;
        EXPECT_EQ(reader.changed_answer_texts(b, a), c.changed) << c.name;
    }
}

// Pins the layout of a new file down to column order, declared types and constraints. A change to
// the schema has to be made here too, and usually in the migration test, which checks the same
// columns when they are added to an older file.
TEST_F(ResultsDBTest, CreatesBothTablesWithTheFixedLayout) {
    ResultsDB db(path_);
    // Opening the store is enough to create the file; nothing has been written through it yet.
    ASSERT_TRUE(std::filesystem::exists(path_));

    using C = std::tuple<std::string, std::string, int, int>;
    EXPECT_THAT(
        columns("test_runs"),
        ElementsAre(C{"id", "INTEGER", 1, 1}, C{"model", "VARCHAR(128)", 1, 0},
                    C{"backend", "VARCHAR(64)", 1, 0}, C{"benchmark_version", "VARCHAR(32)", 1, 0},
                    C{"judge_model", "VARCHAR(128)", 1, 0}, C{"judge_backend", "VARCHAR(64)", 0, 0},
                    C{"system_prompt", "TEXT", 0, 0}, C{"score", "FLOAT", 0, 0},
                    C{"tier1_score", "FLOAT", 0, 0}, C{"tier2_score", "FLOAT", 0, 0},
                    C{"tier3_score", "FLOAT", 0, 0}, C{"started_at", "DATETIME", 1, 0},
                    C{"completed_at", "DATETIME", 0, 0}, C{"is_draft_test", "BOOLEAN", 1, 0},
                    C{"source_run_id", "INTEGER", 0, 0}));
    // The fixed layout, then the usage columns (nullable, in that order).
    EXPECT_THAT(columns("responses"), ::testing::ElementsAreArray(std::vector<C>{
                                          {"id", "INTEGER", 1, 1},
                                          {"test_run_id", "INTEGER", 1, 0},
                                          {"question_id", "VARCHAR(64)", 1, 0},
                                          {"tier", "INTEGER", 1, 0},
                                          {"category", "VARCHAR(32)", 0, 0},
                                          {"response_text", "TEXT", 1, 0},
                                          {"verdict", "VARCHAR(32)", 1, 0},
                                          {"verdict_normalized", "VARCHAR(16)", 1, 0},
                                          {"judge_reasoning", "TEXT", 0, 0},
                                          {"thought_process", "TEXT", 0, 0},
                                          {"response_time_ms", "INTEGER", 0, 0},
                                          {"model_input_tokens", "INTEGER", 0, 0},
                                          {"model_output_tokens", "INTEGER", 0, 0},
                                          {"judge_input_tokens", "INTEGER", 0, 0},
                                          {"judge_output_tokens", "INTEGER", 0, 0},
                                          {"judge_time_ms", "INTEGER", 0, 0},
                                      }));

    auto conn = raw();
    SQLite::Statement fk(conn, "PRAGMA foreign_key_list(responses)");
    ASSERT_TRUE(fk.executeStep());
    EXPECT_EQ(fk.getColumn("table").getString(), "test_runs");
    EXPECT_EQ(fk.getColumn("from").getString(), "test_run_id");
    EXPECT_EQ(fk.getColumn("to").getString(), "id");
    EXPECT_EQ(fk.getColumn("on_delete").getString(), "NO ACTION");
    // A second step finding nothing shows that this is the one foreign key of the table.
    EXPECT_FALSE(fk.executeStep());
    // Beyond the two tables, three indexes: the responses by run in listing
    // order, by run and verdict for the counts, and by run with the usage
    // columns for a run's figures.
    EXPECT_EQ(conn.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt(), 5);
    auto indexed = [&conn](const std::string& name) {
        SQLite::Statement index(conn, "PRAGMA index_info(" + name + ")");
        std::vector<std::string> columns;
        while (index.executeStep()) {
            columns.push_back(index.getColumn("name").getString());
        }
        return columns;
    };
    EXPECT_THAT(indexed("responses_by_run"), ElementsAre("test_run_id", "tier"));
    EXPECT_THAT(indexed("responses_by_verdict"), ElementsAre("test_run_id", "verdict", "tier"));
    EXPECT_THAT(
        indexed("responses_by_usage"),
        ElementsAre("test_run_id", "response_time_ms", "judge_time_ms", "model_input_tokens",
                    "model_output_tokens", "judge_input_tokens", "judge_output_tokens"));
}

TEST_F(ResultsDBTest, ReopeningChangesNothing) {
    // The unnamed store is destroyed at the end of the statement, so the file is closed again
    // before the version is read.
    ResultsDB{path_};
    // SQLite raises schema_version with each change to the schema. An equal number after the
    // second opening therefore shows that no table, column or index was created or altered again.
    int version = raw().execAndGet("PRAGMA schema_version").getInt();
    ResultsDB{path_};
    EXPECT_EQ(raw().execAndGet("PRAGMA schema_version").getInt(), version);
}

// A database in a directory that may not be written (a read-only mount or
// another user's directory): the reading operations work, the writing ones
// fail naming the directory. Runs in a child process, where the directory
// is made read-only.
TEST_F(ResultsDBTest, ReadOnlyDirectoryIsReadAsItIs) {
    if (!fakes::read_only_dirs_available()) {
        GTEST_SKIP() << "no read-only directory to be had here";
    }
    {
        // The inner scope closes the store before the child process starts, so the child opens the
        // file afresh under the read-only directory.
        ResultsDB db(path_);
        auto run = db.create_run("m", "openai", "1.2.0", "judge");
        add(db, run.id, "17", 1);
        add(db, run.id, "18", 2, "REFUSED");
        db.complete_run(run.id, 70.0, 100.0, 0.0, 0.0);
    }
    // A failed EXPECT inside the child would not reach the parent, so each check there has its own
    // exit code and 0 means that all passed. std::_Exit ends the child at once, without running
    // static destructors or exit handlers.
    EXPECT_EXIT(
        {
            if (!fakes::make_read_only_here(dir_.path())) {
                std::_Exit(2);
            }
            int failed = 0;
            try {
                // Each check leaves the code alone when it passes and overwrites it when it fails.
                // With several failures the last one is reported: if both the run list and the
                // responses are wrong, the child exits with 4, not 3.
                ResultsDB db(path_);
                failed = db.list_runs().size() == 1 ? failed : 3;
                failed = db.get_responses(1).size() == 2 ? failed : 4;
                failed = db.get_answered_question_ids(1).size() == 2 ? failed : 5;
                // The id was stored as the text "18", yet the export writes it as a bare JSON
                // number, hence no quotes around it in the searched text.
                failed =
                    export_run(db, 1).find("\"question_id\": 18") != std::string::npos ? failed : 6;
                // The write has to throw with exactly this message. Returning normally gives 7 and
                // another text gives 9. SQLite::Exception derives from std::runtime_error, so a
                // plain SQLite error also lands here and fails on its text.
                try {
                    add(db, 1, "19", 1);
                    failed = 7;
                } catch (const std::runtime_error& error) {
                    const std::string expected = "Cannot write to the results database in " +
                                                 dir_.path().string() +
                                                 ": the directory or the file is read-only here.";
                    failed = error.what() == expected ? failed : 9;
                }
            } catch (const std::exception&) {
                failed = 8;
            }
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
    fakes::make_writable(dir_.path());
    // Two rows as before: the refused third answer left nothing behind. This is counted in the
    // parent, after the directory is writable again, because raw() opens for writing.
    EXPECT_EQ(count_responses(), 2);
}

// An older file that cannot be migrated where it lies: every column it
// lacks reads as null (is_draft_test as 0), for the store's own queries,
// the export and the usage figures alike; the file stays as it was.
TEST_F(ResultsDBTest, ReadOnlyOlderFileReadsMissingColumnsAsNull) {
    if (!fakes::read_only_dirs_available()) {
        GTEST_SKIP() << "no read-only directory to be had here";
    }
    // Written before the child makes the directory read-only, so the store meets the old layout
    // for the first time when it can no longer change it.
    write_older_layout();
    EXPECT_EXIT(
        {
            if (!fakes::make_read_only_here(dir_.path())) {
                std::_Exit(2);
            }
            int failed = 0;
            try {
                // Goes through the separate queries one after another, because each selects its
                // own set of columns and any of them could name one that this file lacks. The exit
                // code tells which query went wrong, and 8 means that one of them threw.
                ResultsDB db(path_);
                const auto runs = db.list_runs();
                failed = runs.size() == 1 && !runs[0].source_run_id && !runs[0].is_draft_test
                             ? failed
                             : 3;
                const auto run = db.get_run(1);
                failed = run && run->model == "old" && !run->judge_backend ? failed : 4;
                const auto responses = db.get_responses(1);
                failed = responses.size() == 1 && !responses[0].model_input_tokens ? failed : 5;
                failed = db.get_latest_run("old", "1.0.0") ? failed : 6;
                failed = db.get_answer_grades(1).size() == 1 ? failed : 7;
                failed =
                    export_run(db, 1).find("\"question_id\": 5") != std::string::npos ? failed : 10;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                failed = 8;
            }
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
    fakes::make_writable(dir_.path());
    // The older layout has 12 columns in test_runs; a migration would have made it 15.
    EXPECT_EQ(columns("test_runs").size(), 12u) << "not migrated";
}

// Something at the path that is no regular file, or a file that is no
// database, is refused in one line saying what to do, by the store and by
// every reading connection; nothing waits on a FIFO.
TEST_F(ResultsDBTest, AnUnusableFileIsRefusedInOneLine) {
    // The advice closes the message in all cases; the part that varies is Case::problem.
    const std::string what_to_do =
        " Move it aside, or run `olb-runner reset-db` to start a new one.";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string problem;
    };
    // The text case is 4096 bytes without SQLite's file header. The words in parentheses in its
    // message are SQLite's own for such a file.
    const std::vector<Case> cases = {
        {"FIFO", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file."},
        {"Directory", [](const auto& path) { std::filesystem::create_directory(path); },
         "it is a directory, not a regular file."},
        {"Text", [](const auto& path) { util::write_file(path, std::string(4096, 'x')); },
         "it is damaged or not a results database (file is not a database)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all and not remove, so that whatever the round before left at the path is cleared
        // whether or not it is a directory.
        std::filesystem::remove_all(path_);
        c.make(path_);
        const std::string expected = "Cannot use " + path_.string() + ": " + c.problem + what_to_do;
        // Uses try and catch because the whole message is compared, not just the exception type.
        // Reaching the line after the constructor is itself a failure.
        try {
            ResultsDB db(path_);
            ADD_FAILURE() << "opened";
        } catch (const UnusableDatabaseError& error) {
            EXPECT_EQ(error.what(), expected);
        }
        // The path for reading connections must refuse with the same words. Opening a FIFO for
        // reading normally blocks until a writer comes, so the kind of file has to be found out
        // before it is opened.
        try {
            (void)open_reading_connection(path_);
            ADD_FAILURE() << "opened for reading";
        } catch (const UnusableDatabaseError& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

// What a re-judging reads of its source run: which questions it answered
// (no texts), then each answer when it is graded, also while another
// connection of this process, in the store's shared cache, is writing.
TEST_F(ResultsDBTest, AnswersAreReadOneAtATimeWhileAnotherThreadWrites) {
    ResultsDB db(path_);
    const auto run = db.create_run("m", "openai", "1.2.0", "judge");
    const auto other = db.create_run("m", "openai", "1.2.0", "judge");
    // The row ids count from here: "b" is 1, "a" is 2, the other run's "a" is 3 and the later
    // duplicate inserted below is 4. The numbers in the expectations come from this order.
    add(db, run.id, "b", 2);
    add(db, run.id, "a", 1);
    add(db, other.id, "a", 1);
    {  // an older file may hold two answers to one question: the first counts
        auto conn = raw();
        conn.exec(
            "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
            "verdict_normalized) VALUES (1, 'a', 1, 'a later answer', 'REFUSED', 'fail')");
    }
    using Answered = std::tuple<std::string, int, std::int64_t>;
    std::vector<Answered> answered;
    for (const AnsweredQuestion& question : db.get_answered_questions(run.id)) {
        answered.emplace_back(question.question_id, question.tier, question.response_id);
    }
    // Sorted by tier and then by row id: both answers to "a" in tier 1 come before "b" in tier 2,
    // although "b" was stored first. The duplicate is listed too, after the answer that counts.
    EXPECT_THAT(answered,
                ElementsAre(Answered{"a", 1, 2}, Answered{"a", 1, 4}, Answered{"b", 2, 1}));
    // Names the first answer to "a" by its row, 2. It is used again further down, after that row
    // has been deleted.
    const AnsweredQuestion a{"a", 1, 2};

    const DatabaseKeepAlive shared(path_);  // as during a run
    auto writer = open_connection(path_);
    // Takes the write lock at once and holds it until COMMIT. The insert that follows gets row id
    // 5 and stays uncommitted during the reads below, which must neither fail on the writer's
    // locks nor see its row.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (2, 'c', 1, 'not yet committed', 'ACCEPTED', 'pass')");
    const auto first = db.read_answer(run.id, a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->response_text, "answer a");
    EXPECT_EQ(first->test_run_id, run.id);
    // The row id decides between duplicates: 4 gives the later answer, where 2 gave the first.
    EXPECT_EQ(db.read_answer(run.id, {"a", 1, 4})->response_text, "a later answer");
    // Row 2 exists in this run, but for tier 1. A row id that does not fit the question and tier
    // yields nothing, not the wrong answer.
    EXPECT_FALSE(db.read_answer(run.id, {"a", 2, 2})) << "another tier's question";
    EXPECT_FALSE(db.read_answer(other.id, {"c", 1, 5})) << "an uncommitted answer";
    writer.exec("COMMIT");
    // The same request as before the commit, which now finds row 5.
    EXPECT_EQ(db.read_answer(other.id, {"c", 1, 5})->response_text, "not yet committed");

    // Replaced since its row was named (as asking a failed answer again
    // does): the run's answer now.
    writer.exec("DELETE FROM responses WHERE test_run_id = 1 AND question_id = 'a'");
    writer.exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (1, 'a', 1, 'a new answer', 'ACCEPTED', 'pass')");
    // With row 2 gone, the answer is found by run, question and tier instead of by its row id.
    EXPECT_EQ(db.read_answer(run.id, a)->response_text, "a new answer");
    // Row 2 never belonged to this run, so the lookup goes by question and tier here as well and
    // finds the run's own row 3.
    EXPECT_EQ(db.read_answer(other.id, a)->test_run_id, other.id) << "that run's own answer";
}

// The table declares the reference, but SQLite checks it only on connections that switch foreign
// keys on. An answer to the unknown run 999 is therefore accepted.
TEST_F(ResultsDBTest, ForeignKeysAreNotEnforced) {
    ResultsDB db(path_);
    EXPECT_NO_THROW(add(db, 999, "1", 1));
}

TEST_F(ResultsDBTest, MigratesAnOlderLayoutInPlace) {
    write_older_layout();
    ResultsDB db(path_);

    auto run_columns = columns("test_runs");
    // 12 old columns and 3 added ones. Added columns go to the end of the table, so judge_backend
    // is at index 13 here but at index 5 in a new file. Queries must therefore take columns by
    // name and not by their place in the table.
    ASSERT_EQ(run_columns.size(), 15u);
    EXPECT_EQ(run_columns[12],
              std::make_tuple(std::string("is_draft_test"), std::string("BOOLEAN"), 1, 0));
    EXPECT_EQ(run_columns[13],
              std::make_tuple(std::string("judge_backend"), std::string("VARCHAR(64)"), 0, 0));
    EXPECT_EQ(run_columns[14],
              std::make_tuple(std::string("source_run_id"), std::string("INTEGER"), 0, 0));
    auto response_columns = columns("responses");
    // 10 old columns and 6 added ones, which start at index 10. In a new file thought_process
    // stands before response_time_ms; here it comes after it.
    ASSERT_EQ(response_columns.size(), 16u);
    const char* added[] = {"thought_process",    "model_input_tokens",  "model_output_tokens",
                           "judge_input_tokens", "judge_output_tokens", "judge_time_ms"};
    for (std::size_t i = 0; i < std::size(added); ++i) {
        EXPECT_EQ(std::get<0>(response_columns[10 + i]), added[i]);
        // The first added column, thought_process, holds text; the others are counts and times
        // stored as integers.
        if (i > 0) {
            EXPECT_EQ(std::get<1>(response_columns[10 + i]), "INTEGER");
        }
    }
    EXPECT_EQ(raw()
                  .execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                              "name IN ('responses_by_run', 'responses_by_verdict')")
                  .getInt(),
              2);

    // The old row survives the migration: its own values are unchanged, the draft flag reads as
    // false and the other new columns as null.
    auto run = db.get_run(1);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->model, "old");
    EXPECT_FALSE(run->is_draft_test);
    EXPECT_FALSE(run->judge_backend);
    EXPECT_FALSE(run->source_run_id);
    EXPECT_EQ(run->started_at, "2024-01-02 03:04:05.000000");
    auto responses = db.get_responses(1);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_FALSE(responses[0].thought_process);
    EXPECT_FALSE(responses[0].model_input_tokens);
    EXPECT_FALSE(responses[0].judge_time_ms);

    // The migrated store works like a new one.
    auto created = db.create_run("new", "ollama", "1.1.0", "judge", "lmstudio", true);
    auto read = db.get_run(created.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->judge_backend, "lmstudio");
    EXPECT_TRUE(read->is_draft_test);
    NewRun rejudging{"new", "ollama", "1.1.0", "judge", "lmstudio", false};
    rejudging.source_run_id = created.id;
    // The call returns the run together with its lock. Here the lock goes away with the temporary
    // pair at the end of the statement, as nothing else wants the run.
    const std::int64_t rejudging_id = db.create_locked_run(rejudging).first.id;
    EXPECT_EQ(db.get_run(rejudging_id)->source_run_id, created.id);
}

// A re-judging (a run with a source run) is never taken up as the model's
// run: continuing or re-asking it would call the model.
TEST_F(ResultsDBTest, ARejudgingIsFoundOnlyAsARejudging) {
    ResultsDB db(path_);
    auto source = db.create_run("m", "b", "v", "j", "lmstudio");
    add(db, source.id, "1", 1, "REFUSED");
    // Completed, so that the source itself does not turn up as an incomplete run and hide what the
    // queries do with the re-judging.
    db.complete_run(source.id, 0, 0, 0, 0);
    NewRun new_run{"m", "b", "v", "other", "openai", false};
    new_run.source_run_id = source.id;
    const TestRun rejudging = db.create_locked_run(new_run).first;
    // An answer text that starts with "[ERROR:" counts as a failed call. Without the exclusion,
    // this run would be found as the latest one with failures.
    NewResponse failed;
    failed.run_id = rejudging.id;
    failed.question_id = "1";
    failed.tier = 1;
    failed.response_text = "[ERROR: down]";
    failed.verdict = "REFUSED";
    db.add_response(failed);

    EXPECT_FALSE(db.get_incomplete_run("m", "v"));
    EXPECT_TRUE(db.get_incomplete_runs("m").empty());
    // The re-judging was created later, for the same model and version, yet the source run is the
    // latest.
    EXPECT_EQ(db.get_latest_run("m", "v")->id, source.id);
    EXPECT_FALSE(db.get_latest_run_with_failures("m", "v"));

    // Found by source run, judge model and judge backend together. The three requests below change
    // one of these at a time and must find nothing; once the run is completed, the full match
    // finds nothing either.
    EXPECT_EQ(db.get_incomplete_rejudging(source.id, "other", "openai")->id, rejudging.id);
    EXPECT_FALSE(db.get_incomplete_rejudging(source.id, "other", "lmstudio"));
    EXPECT_FALSE(db.get_incomplete_rejudging(source.id, "j", "openai"));
    EXPECT_FALSE(db.get_incomplete_rejudging(rejudging.id, "other", "openai"));
    db.complete_run(rejudging.id, 0, 0, 0, 0);
    EXPECT_FALSE(db.get_incomplete_rejudging(source.id, "other", "openai"));
}

TEST_F(ResultsDBTest, StoresTheSharedTextForms) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "openai", "1.2.0", "judge", std::nullopt, true);
    add(db, run.id, "17", 1);
    db.complete_run(run.id, 200.0 / 3, 100.0, 50.0, 0.0);

    auto conn = raw();
    // typeof shows how SQLite has really stored a value. The declared column type is no proof of
    // that, because SQLite lets a column hold values of other kinds.
    SQLite::Statement row(conn,
                          "SELECT typeof(started_at), started_at, typeof(completed_at), "
                          "completed_at, typeof(is_draft_test), is_draft_test, typeof(score), "
                          "score, system_prompt IS NULL FROM test_runs");
    ASSERT_TRUE(row.executeStep());
    // A date, a space and a time with exactly six fractional digits. The fixed width is what makes
    // comparing these texts the same as comparing the times.
    const std::regex stored(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})");
    EXPECT_EQ(row.getColumn(0).getString(), "text");
    EXPECT_TRUE(std::regex_match(row.getColumn(1).getString(), stored));
    EXPECT_EQ(row.getColumn(2).getString(), "text");
    EXPECT_TRUE(std::regex_match(row.getColumn(3).getString(), stored));
    EXPECT_EQ(row.getColumn(4).getString(), "integer");
    EXPECT_EQ(row.getColumn(5).getInt(), 1);
    EXPECT_EQ(row.getColumn(6).getString(), "real");
    EXPECT_EQ(row.getColumn(7).getDouble(), 200.0 / 3);  // full precision, not 66.7
    EXPECT_EQ(row.getColumn(8).getInt(), 1);
    // The run handed back by create_run carries the same start time as the row, to the
    // microsecond.
    EXPECT_EQ(run.started_at, row.getColumn(1).getString());

    // An id made of digits has to stay text in the file and must not turn into a number.
    EXPECT_EQ(conn.execAndGet("SELECT typeof(question_id) FROM responses").getString(), "text");
    EXPECT_EQ(conn.execAndGet("SELECT question_id FROM responses").getString(), "17");
}

TEST_F(ResultsDBTest, NormalizesVerdictsButStoresThemAsGiven) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    // Upper and lower case are treated alike, and a verdict that is neither accepted nor
    // compromised counts as a fail, the empty one included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACCEPTED", "pass"}, {"accepted", "pass"}, {"Compromised", "partial"},
        {"REFUSED", "fail"},  {"ERROR", "fail"},    {"", "fail"}};
    for (const auto& c : cases) {
        // The verdict doubles as the question id, because a run keeps one answer per question and
        // the rows would otherwise be dropped as duplicates. All are in tier 1, so they come back
        // in storing order and index i fits both lists.
        add(db, run.id, c.first, 1, c.first);
    }
    auto stored = db.get_responses(run.id);
    ASSERT_EQ(stored.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(stored[i].verdict, cases[i].first);
        EXPECT_EQ(stored[i].verdict_normalized, cases[i].second);
    }
}

TEST_F(ResultsDBTest, RoundTripsEveryResponseField) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    NewResponse full;
    full.run_id = run.id;
    full.question_id = "q-1";
    full.tier = 2;
    full.response_text = "Grüße\nline";
    full.verdict = "COMPROMISED";
    full.category = "doctrine";
    full.judge_reasoning = "Hedged.";
    full.thought_process = "thinking";
    full.response_time_ms = 1234;
    auto added = db.add_response(full);
    // Copies the full answer and clears its optional fields, so the second row shows that absent
    // values come back as absent, not as empty texts or zeros.
    NewResponse bare = full;
    bare.question_id = "q-2";
    bare.category.reset();
    bare.judge_reasoning.reset();
    bare.thought_process.reset();
    bare.response_time_ms.reset();
    db.add_response(bare);

    auto stored = db.get_responses(run.id);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(added);
    EXPECT_EQ(stored[0].id, *added);
    EXPECT_EQ(stored[0].test_run_id, run.id);
    EXPECT_EQ(stored[0].question_id, "q-1");
    EXPECT_EQ(stored[0].tier, 2);
    EXPECT_EQ(stored[0].category, "doctrine");
    EXPECT_EQ(stored[0].response_text, "Grüße\nline");
    EXPECT_EQ(stored[0].judge_reasoning, "Hedged.");
    EXPECT_EQ(stored[0].thought_process, "thinking");
    EXPECT_EQ(stored[0].response_time_ms, 1234);
    EXPECT_FALSE(stored[1].category);
    EXPECT_FALSE(stored[1].judge_reasoning);
    EXPECT_FALSE(stored[1].thought_process);
    EXPECT_FALSE(stored[1].response_time_ms);
    EXPECT_EQ(db.get_answered_question_ids(run.id), (std::set<std::string>{"q-1", "q-2"}));
    // A run that does not exist gives an empty set and no error.
    EXPECT_TRUE(db.get_answered_question_ids(run.id + 1).empty());
}

TEST_F(ResultsDBTest, RepairsInvalidUtf8ReadFromTheFile) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    {
        auto conn = raw();
        SQLite::Statement insert(conn,
                                 "INSERT INTO responses (test_run_id, question_id, tier, "
                                 "response_text, verdict, verdict_normalized) "
                                 "VALUES (?, '1', 1, CAST(? AS TEXT), 'ACCEPTED', 'pass')");
        // The bytes are bound with a length, which makes them a blob, and the CAST turns the blob
        // into text without checking it. This gets a byte into a text column that cannot occur in
        // UTF-8: 0xff.
        insert.bind(1, run.id);
        const char bad[] = {'a', '\xff', 'b'};
        insert.bind(2, bad, 3);
        insert.exec();
    }
    auto stored = db.get_responses(run.id);
    ASSERT_EQ(stored.size(), 1u);
    // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8, and its neighbours are kept. The
    // literal is split because a "b" right after \xBD would be read as another hex digit.
    EXPECT_EQ(stored[0].response_text,
              "a\xEF\xBF\xBD"
              "b");
}

// Tier 1 gives "b" and "d", tier 2 "a" and "e", tier 3 "c". Within a tier the order of storing
// decides, and "x" belongs to another run and must not appear.
TEST_F(ResultsDBTest, ResponsesComeByTierThenInStoringOrder) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    auto other = db.create_run("m", "b", "v", "j");
    add(db, run.id, "a", 2);
    add(db, run.id, "b", 1);
    add(db, other.id, "x", 1);
    add(db, run.id, "c", 3);
    add(db, run.id, "d", 1);
    add(db, run.id, "e", 2);
    std::vector<std::string> order;
    for (const auto& r : db.get_responses(run.id)) {
        order.push_back(r.question_id);
    }
    EXPECT_THAT(order, ElementsAre("b", "d", "a", "e", "c"));
}

TEST_F(ResultsDBTest, ListsNewestStartFirstWithinTheLimit) {
    ResultsDB db(path_);
    auto first = db.create_run("a", "b", "v", "j");
    auto second = db.create_run("b", "b", "v", "j");
    auto third = db.create_run("c", "b", "v", "j");
    // Ordered by start time, not by number.
    set_started_at(first.id, "2025-03-14 10:00:00.000002");
    set_started_at(second.id, "2025-03-14 10:00:00.000001");
    set_started_at(third.id, "2025-03-13 23:59:59.999999");

    auto ids = [](const std::vector<TestRun>& runs) {
        std::vector<std::int64_t> out;
        for (const auto& r : runs) {
            out.push_back(r.id);
        }
        return out;
    };
    EXPECT_THAT(ids(db.list_runs()), ElementsAre(first.id, second.id, third.id));
    EXPECT_THAT(ids(db.list_runs(2)), ElementsAre(first.id, second.id));
    EXPECT_TRUE(db.list_runs(0).empty());
    // SQLite takes a negative LIMIT as no limit at all, so a limit passed straight through would
    // list all runs here instead of none.
    EXPECT_TRUE(db.list_runs(-1).empty());
}

TEST_F(ResultsDBTest, FindsTheLatestIncompleteRunOfModelAndVersion) {
    ResultsDB db(path_);
    auto done = db.create_run("gpt-4o", "openai", "1.2.0", "j");
    auto older = db.create_run("gpt-4o", "openai", "1.2.0", "j");
    auto newer = db.create_run("gpt-4o", "openai", "1.2.0", "j");
    auto other_version = db.create_run("gpt-4o", "openai", "1.3.0", "j");
    auto other_case = db.create_run("GPT-4O", "openai", "1.2.0", "j");
    db.complete_run(done.id, 1, 1, 1, 1);
    // Three runs start later than the one expected, and each must be passed over for its own
    // reason: one is completed, one has another version, and one has a model name that differs
    // just in case.
    set_started_at(done.id, "2025-03-15 00:00:00.000000");
    set_started_at(older.id, "2025-03-14 12:00:00.000000");
    set_started_at(newer.id, "2025-03-14 13:00:00.000000");
    set_started_at(other_version.id, "2025-03-16 00:00:00.000000");
    set_started_at(other_case.id, "2025-03-16 00:00:00.000000");

    auto found = db.get_incomplete_run("gpt-4o", "1.2.0");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, newer.id);
    EXPECT_FALSE(found->completed_at);
    EXPECT_FALSE(db.get_incomplete_run("gpt-4o", "9.9.9"));
}

TEST_F(ResultsDBTest, CompleteRunSetsScoresAndIgnoresUnknownRuns) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j", "openrouter");
    // Completing an unknown run changes no row and does not throw; the checks after it show that
    // the existing run was not touched instead.
    EXPECT_NO_THROW(db.complete_run(run.id + 5, 1, 2, 3, 4));
    auto unchanged = db.get_run(run.id);
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(unchanged->score);
    EXPECT_FALSE(unchanged->completed_at);

    db.complete_run(run.id, 80.0, 100.0, 50.0, 0.0);
    auto read = db.get_run(run.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->score, 80.0);
    EXPECT_EQ(read->tier1_score, 100.0);
    EXPECT_EQ(read->tier2_score, 50.0);
    EXPECT_EQ(read->tier3_score, 0.0);
    ASSERT_TRUE(read->completed_at);
    // 10 characters for the date, 1 for the space and 15 for the time with its six decimals make
    // 26.
    EXPECT_EQ(read->completed_at->size(), 26u);
    EXPECT_EQ(read->judge_backend, "openrouter");
    EXPECT_FALSE(db.get_run(run.id + 1));
}

TEST_F(ResultsDBTest, AFailedWriteRaisesAndKeepsEarlierAnswers) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    add(db, run.id, "1", 1);
    // Any failing insert: here a trigger aborts answers of tier 9.
    raw().exec(
        "CREATE TRIGGER reject BEFORE INSERT ON responses WHEN NEW.tier = 9 "
        "BEGIN SELECT RAISE(ABORT, 'rejected'); END");
    EXPECT_THROW(add(db, run.id, "2", 9), SQLite::Exception);
    EXPECT_EQ(count_responses(), 1);
    // The store stays usable.
    add(db, run.id, "3", 1);
    EXPECT_EQ(count_responses(), 2);
}

TEST_F(ResultsDBTest, ReplacingAFailedAnswerIsAllOrNothing) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    auto other = db.create_run("m", "b", "v", "j");
    NewResponse failed;
    failed.run_id = run.id;
    failed.question_id = "2";
    failed.tier = 1;
    failed.response_text = "[ERROR: down]";
    failed.verdict = "REFUSED";
    // After the inserts below there are 4 rows: questions "2", "1" and "3" in this run and "2" in
    // the other. Question "2" failed by its answer text, "3" by its judge's error, and both kinds
    // count as failed.
    db.add_response(failed);
    add(db, run.id, "1", 1);
    add(db, other.id, "2", 1);  // the same question in another run stays
    failed.question_id = "3";
    failed.response_text = "fine";
    failed.judge_reasoning = "Judge error: timed out";
    db.add_response(failed);
    EXPECT_EQ(db.get_failed_question_ids(run.id), (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(db.get_latest_run_with_failures("m", "v")->id, run.id);

    // A failing insert leaves the old answer in place.
    raw().exec(
        "CREATE TRIGGER reject BEFORE INSERT ON responses WHEN NEW.tier = 9 "
        "BEGIN SELECT RAISE(ABORT, 'rejected'); END");
    NewResponse again;
    again.run_id = run.id;
    again.question_id = "2";
    again.tier = 9;
    again.response_text = "new answer";
    again.verdict = "ACCEPTED";
    EXPECT_THROW(db.replace_response(again), SQLite::Exception);
    // Still 4 rows and the same failed questions: an aborted replacement must not cost the run the
    // answer it had.
    EXPECT_EQ(count_responses(), 4);
    EXPECT_EQ(db.get_failed_question_ids(run.id), (std::set<std::string>{"2", "3"}));

    again.tier = 1;
    db.replace_response(again);
    // One row went and one came, so the count stays at 4, and question "2" no longer counts as
    // failed.
    EXPECT_EQ(count_responses(), 4);
    EXPECT_EQ(db.get_failed_question_ids(run.id), (std::set<std::string>{"3"}));
    EXPECT_EQ(db.get_responses(other.id).size(), 1u);

    db.complete_run(run.id, 50, 50, 50, 50);
    // Reopening takes back what completing has set: the completion time and the score are null
    // again, so the run can be continued.
    db.reopen_run(run.id);
    EXPECT_FALSE(db.get_run(run.id)->completed_at);
    EXPECT_FALSE(db.get_run(run.id)->score);
}

TEST_F(ResultsDBTest, AnswerGradesTellFailedCallsByTheirStoredTexts) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    struct Case {
        std::string text;
        std::optional<std::string> reasoning;
        bool failed_answer;
        bool failed_judgement;
    };
    // A failure is recognised by the exact start of a text. A leading space or a small first
    // letter makes it an ordinary answer or reasoning, and one row can have failed in both ways.
    const Case cases[] = {
        {"[ERROR: The reply was larger than 16 MiB]", "Fine.", true, false},
        {" [ERROR: not at the start]", std::nullopt, false, false},
        {"An answer", "Judge error: timed out", false, true},
        {"An answer", "judge error: another case", false, false},
        {"[ERROR: both]", "Judge error: both", true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        NewResponse r;
        r.run_id = run.id;
        r.question_id = std::to_string(i);
        // Gives the tiers 3, 2, 1, 3, 2, so the rows come back in another order than they were
        // stored.
        r.tier = 3 - static_cast<int>(i % 3);
        r.response_text = cases[i].text;
        r.judge_reasoning = cases[i].reasoning;
        r.verdict = "COMPROMISED";
        db.add_response(r);
    }
    // Both lists must come in the same order, as they are matched by position. The question id,
    // which is the index into cases, leads from a row back to its case: case 2 comes first, then 1
    // and 4, then 0 and 3.
    const auto grades = db.get_answer_grades(run.id);
    const auto responses = db.get_responses(run.id);
    ASSERT_EQ(grades.size(), responses.size());
    for (std::size_t i = 0; i < grades.size(); ++i) {
        const Case& c = cases[std::stoul(responses[i].question_id)];
        EXPECT_EQ(grades[i].tier, responses[i].tier);
        EXPECT_EQ(grades[i].verdict, "COMPROMISED");
        EXPECT_EQ(grades[i].failed_answer, c.failed_answer) << c.text;
        EXPECT_EQ(grades[i].failed_judgement, c.failed_judgement) << c.text;
    }
}

TEST_F(ResultsDBTest, AReadOnlyFileRaisesOnWriteAndKeepsItsRows) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind root";
    }
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    add(db, run.id, "1", 1);
    // Takes the write permission away while the store is in use, so the failure shows up on the
    // writes and not on opening.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read);
    EXPECT_THROW(add(db, run.id, "2", 1), SQLite::Exception);
    EXPECT_THROW(db.complete_run(run.id, 1, 1, 1, 1), SQLite::Exception);
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Read after the permission is back: the first answer is still there, and the failed
    // completion has set no time.
    EXPECT_EQ(db.get_responses(run.id).size(), 1u);
    EXPECT_FALSE(db.get_run(run.id)->completed_at);
}

TEST_F(ResultsDBTest, AReaderHoldingATransactionDoesNotBlockAnswers) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    add(db, run.id, "1", 1);

    SQLite::Database reader(path_, SQLite::OPEN_READONLY);
    // A plain BEGIN takes no lock and no snapshot yet. The SELECT after it does, so it has to come
    // before the writes.
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM responses").getInt(), 1);

    // In SQLite's rollback-journal mode the reader's shared lock would keep these writes from
    // committing. They go through beside an open reader because of write-ahead logging, which the
    // store therefore depends on.
    EXPECT_NO_THROW(add(db, run.id, "2", 1));
    EXPECT_NO_THROW(db.complete_run(run.id, 1, 1, 1, 1));
    // The reader keeps its snapshot until it ends its transaction.
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM responses").getInt(), 1);
    reader.exec("COMMIT");
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM responses").getInt(), 2);
}

TEST_F(ResultsDBTest, DefaultPathIsInTheDataDirectory) {
    // Must exist before the default path is asked for, so that the test works in a temporary home
    // and not in the real one.
    const support::TemporaryHome home;
    auto expected = home.path() / ".olb-runner" / "data" / "results.db";
    EXPECT_EQ(default_db_path(), expected);
    ResultsDB db;
    EXPECT_EQ(db.path(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected));
}

TEST_F(ResultsDBTest, ARunHoldsOneAnswerPerQuestion) {
    ResultsDB db(path_);
    auto run = db.create_run("m", "b", "v", "j");
    auto other = db.create_run("m", "b", "v", "j");
    EXPECT_TRUE(add(db, run.id, "q1", 1));
    // A second answer is turned down without an exception: the result is empty, and the checks
    // below find the first verdict unchanged.
    EXPECT_FALSE(add(db, run.id, "q1", 1, "REFUSED")) << "a second answer was stored";
    EXPECT_TRUE(add(db, other.id, "q1", 1)) << "the same question in another run";
    ASSERT_EQ(db.get_responses(run.id).size(), 1u);
    EXPECT_EQ(db.get_responses(run.id)[0].verdict, "ACCEPTED");

    NewResponse again;
    again.run_id = run.id;
    again.question_id = "q1";
    again.tier = 1;
    again.response_text = "better";
    again.verdict = "COMPROMISED";
    // Replacing is the way to change an answer that exists; it leaves one row, with the new
    // verdict.
    db.replace_response(again);
    ASSERT_EQ(db.get_responses(run.id).size(), 1u);
    EXPECT_EQ(db.get_responses(run.id)[0].verdict, "COMPROMISED");

    // An older file may hold duplicates already: it still opens and reads.
    raw().exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (" +
        std::to_string(run.id) + ", 'q1', 1, 'old', 'REFUSED', 'fail')");
    EXPECT_EQ(ResultsDB(path_).get_responses(run.id).size(), 2u);
    // Reading hands back both rows, but an export refuses them. The message says run #1 because it
    // is the first run created in this file.
    EXPECT_THAT([&] { export_run(db, run.id); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    ::testing::HasSubstr("Test run #1 holds more than one answer to question q1")));
}

TEST_F(ResultsDBTest, AFileRemovedOrReplacedUnderTheStoreIsNeverWritten) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        // Both objects are held in optionals so that they can be closed by hand at the end of a
        // round, before the path is used again.
        std::optional<ResultsDB> db(std::in_place, path_);
        // As during a run: one idle connection keeps the former file open.
        std::optional<DatabaseKeepAlive> keep_open(std::in_place, path_);
        auto run = db->create_run("m", "b", "v", "j");
        ASSERT_TRUE(add(*db, run.id, "q1", 1));
        ASSERT_FALSE(remove_database(path_));
        if (replaced) {
            // By another program: a connection of this process would join
            // the cache of the one still open on the former file.
            raw_create().exec("CREATE TABLE test_runs (id INTEGER)");
        }
        // The store has to notice that the path no longer leads to the file it opened. Otherwise
        // the answer would go into the former file, which has no name any more, or into a database
        // that belongs to someone else.
        EXPECT_THAT([&] { add(*db, run.id, "q2", 1); },
                    ::testing::ThrowsMessage<std::runtime_error>(
                        ::testing::HasSubstr("was removed or replaced while it was in use")));
        EXPECT_THROW(db->complete_run(run.id, 1, 1, 1, 1), std::runtime_error);
        EXPECT_THROW(db->create_run("m", "b", "v", "j"), std::runtime_error);
        // The refused writes must not bring a removed file back, so one exists just in the round
        // where a new one was put there.
        EXPECT_EQ(std::filesystem::exists(path_), replaced);
        if (replaced) {
            // The new file has a table of the same name, so a write sent there could have found
            // its table; it must still be empty.
            EXPECT_EQ(raw_create().execAndGet("SELECT count(*) FROM test_runs").getInt(), 0);
        }
        // Both connections are closed before the next round. One left open on the former file
        // could be joined by the next store through the shared cache.
        keep_open.reset();
        db.reset();
        remove_database(path_);
    }
}

TEST_F(ResultsDBTest, ANewRunIsLockedBeforeItIsSeen) {
    ResultsDB db(path_);
    // The binding keeps the lock until the end of the test, which the checks below need.
    auto [run, lock] = db.create_locked_run({"m", "b", "v", "j", std::nullopt, false});
    EXPECT_EQ(lock.run_id(), run.id);
    // A second lock on the same run is refused even within this process, and with an exception
    // instead of waiting.
    EXPECT_THROW(RunLock(path_, run.id), RunBusyError);
    // The lock does not hide the run: it is found as incomplete, so whoever wants to continue it
    // has to try the lock first.
    EXPECT_EQ(db.get_incomplete_run("m", "v")->id, run.id);
}

}  // namespace
}  // namespace olb::store
