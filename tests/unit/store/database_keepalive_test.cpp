// The idle connection a run holds on its database.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "fakes/process.h"
#include "store/database_keepalive.h"
#include "store/results_db.h"

namespace olb::store {
namespace {

TEST(DatabaseKeepAlive, MissingFileIsNeitherCreatedNorAnError) {
    fakes::TempDir dir;
    DatabaseKeepAlive keep(dir.path() / "results.db");
    EXPECT_FALSE(keep.is_open());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.db"));
}

TEST(DatabaseKeepAlive, HoldsNoLockThatBlocksWritersOrSchemaChanges) {
    fakes::TempDir dir;
    ResultsDB db(dir.path() / "results.db");
    DatabaseKeepAlive keep(db.path());
    ASSERT_TRUE(keep.is_open());
    auto run = db.create_run("m", "b", "1", "j");
    NewResponse response;
    response.run_id = run.id;
    response.question_id = "1";
    response.tier = 1;
    response.response_text = "a";
    response.verdict = "ACCEPTED";
    db.add_response(response);
    // An exclusive transaction elsewhere succeeds at once: no transaction is held.
    SQLite::Database other(db.path(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    other.exec("COMMIT");
    EXPECT_EQ(db.get_responses(run.id).size(), 1u);
}

// While the idle connection is held, the store's connections share one
// cache: a failed operation must still end its transaction, and writes of
// other connections (other processes) must still be seen.
TEST(DatabaseKeepAlive, SharedCacheStaysCorrectAfterFailuresAndOutsideWrites) {
    fakes::TempDir dir;
    ResultsDB db(dir.path() / "results.db");
    DatabaseKeepAlive keep(db.path());
    ASSERT_TRUE(keep.is_open());
    auto run = db.create_run("m", "b", "1", "j");
    SQLite::Database outside(db.path(), SQLite::OPEN_READWRITE, 5000);
    outside.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON responses WHEN NEW.question_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    NewResponse response;
    response.run_id = run.id;
    response.tier = 1;
    response.response_text = "a";
    response.verdict = "ACCEPTED";
    response.question_id = "1";
    db.add_response(response);
    response.question_id = "bad";
    EXPECT_THROW(db.add_response(response), SQLite::Exception);
    response.question_id = "2";
    db.add_response(response);  // no transaction was left behind

    outside.exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (" +
        std::to_string(run.id) + ", '3', 1, 'b', 'REFUSED', 'refused')");
    EXPECT_EQ(db.get_answered_question_ids(run.id), (std::set<std::string>{"1", "2", "3"}));
    // And the outside connection sees what the store wrote, at once.
    EXPECT_EQ(outside.execAndGet("SELECT count(*) FROM responses").getInt(), 3);
}

}  // namespace
}  // namespace olb::store
