/*
 * Gives each viewer test a fresh results database inside its own home directory and fills it with
 * rows written directly through SQL. SetUp has the store create the tables, and the seeding
 * helpers then open their own connection to the same file, insert, and close it on return. A run
 * is normally added first, since add_run returns the id that the response helpers store in
 * test_run_id. The viewer's shared state is reset before and after each test, so nothing cached
 * there passes from one test to the next.
 */
#pragma once
// Test support for the viewer: a temporary HOME (so the configuration and
// the question cache are the test's own), a results database created by the
// store, and raw-SQL seeding of runs and responses with exact stored values.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config.h"
#include "store/results_db.h"
#include "support/temporary_home.h"
#include "viewer/viewer_state.h"

namespace olb::viewer::testing {

struct RunSeed {
    std::string model = "openai/gpt-4o";
    std::string backend = "openrouter";
    std::string benchmark_version = "1.0.0";
    std::string judge_model = "openai/gpt-oss-20b";
    std::optional<std::string> judge_backend = "openrouter";
    std::optional<double> score;
    std::optional<double> tier1_score;
    std::optional<double> tier2_score;
    std::optional<double> tier3_score;
    // Stored as this exact text; no helper parses or reformats it.
    std::string started_at = "2025-03-14 09:26:53.589793";
    std::optional<std::string> completed_at;
    std::optional<std::int64_t> source_run_id;
};

struct ResponseSeed {
    // SQLite numbers the first row of an empty rowid table 1, so the default suits a test with one
    // run; with several, pass the id add_run returned.
    std::int64_t run_id = 1;
    std::string question_id = "1";
    int tier = 1;
    std::optional<std::string> category;
    std::string response_text = "An answer.";
    std::string verdict = "ACCEPTED";
    std::optional<std::string> judge_reasoning;
    std::optional<std::string> thought_process;
    std::optional<std::int64_t> response_time_ms;
};

// An empty optional is stored as SQL NULL, through the bind overload that takes only an index, so
// a missing score stays distinct from 0.0. Indexes count from 1.
template <typename T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_path_ = home_.path() / "results.db";
        // Must come before any seeding: the helpers open the file with OPEN_READWRITE and no
        // create flag, so they throw if it does not exist.
        store::ResultsDB db(db_path_);  // creates the tables
        reset_viewer_state();
    }

    // GoogleTest calls this before destroying the fixture, so the temporary home still exists
    // during the reset.
    void TearDown() override { reset_viewer_state(); }

    std::int64_t add_run(const RunSeed& run) {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        // Thirteen columns but twelve placeholders: is_draft_test is the literal 0, which makes
        // source_run_id index 12, not 13.
        SQLite::Statement insert(
            db,
            "INSERT INTO test_runs (model, backend, benchmark_version, judge_model, judge_backend,"
            " score, tier1_score, tier2_score, tier3_score, started_at, completed_at,"
            " is_draft_test, source_run_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
        insert.bind(1, run.model);
        insert.bind(2, run.backend);
        insert.bind(3, run.benchmark_version);
        insert.bind(4, run.judge_model);
        bind_optional(insert, 5, run.judge_backend);
        bind_optional(insert, 6, run.score);
        bind_optional(insert, 7, run.tier1_score);
        bind_optional(insert, 8, run.tier2_score);
        bind_optional(insert, 9, run.tier3_score);
        insert.bind(10, run.started_at);
        bind_optional(insert, 11, run.completed_at);
        bind_optional(insert, 12, run.source_run_id);
        insert.exec();
        // SQLite keeps the last rowid per connection, so it must be read from the one that did the
        // insert.
        return db.getLastInsertRowid();
    }

    std::int64_t add_response(const ResponseSeed& response) {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement insert(
            db,
            "INSERT INTO responses (test_run_id, question_id, tier, category, response_text,"
            " verdict, verdict_normalized, judge_reasoning, thought_process, response_time_ms)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, static_cast<std::int64_t>(response.run_id));
        insert.bind(2, response.question_id);
        insert.bind(3, response.tier);
        bind_optional(insert, 4, response.category);
        insert.bind(5, response.response_text);
        insert.bind(6, response.verdict);
        // The match is exact and case-sensitive: "COMPROMISED" gives "partial", while any unlisted
        // text, even "accepted", gives "fail".
        insert.bind(7, response.verdict == "ACCEPTED"      ? "pass"
                       : response.verdict == "COMPROMISED" ? "partial"
                                                           : "fail");
        bind_optional(insert, 8, response.judge_reasoning);
        bind_optional(insert, 9, response.thought_process);
        bind_optional(insert, 10, response.response_time_ms);
        insert.exec();
        return db.getLastInsertRowid();
    }

    // Question ids run from q0, so a count of 3 adds q0, q1 and q2, and a second call for the same
    // run repeats them. A count of 0 adds nothing.
    void add_responses(std::int64_t run_id, int count, const std::string& verdict = "ACCEPTED",
                       int tier = 1) {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        // One transaction spares a commit per row; if an insert throws, its destructor rolls back
        // the whole batch.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict,"
            " verdict_normalized) VALUES (?, ?, ?, 'text', ?, 'pass')");
        for (int i = 0; i < count; ++i) {
            insert.bind(1, static_cast<std::int64_t>(run_id));
            insert.bind(2, "q" + std::to_string(i));
            insert.bind(3, tier);
            insert.bind(4, verdict);
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped but not reset, so
            // without this the second pass would throw.
            insert.reset();
        }
        transaction.commit();
    }

    // Writes config.json with the platform's key and address.
    void write_config(const std::optional<std::string>& api_key, const std::string& url) {
        // Starts from a default Config instead of loading the saved one, so values from an earlier
        // call are not merged in.
        config::Config cfg;
        cfg.platform.api_key = api_key;
        cfg.platform.url = url;
        cfg.save();
    }

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& db_path() const { return db_path_; }

  private:
    support::TemporaryHome home_;
    // Empty until SetUp assigns it.
    std::filesystem::path db_path_;
};

}  // namespace olb::viewer::testing
