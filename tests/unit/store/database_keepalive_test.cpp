// The idle connection a run holds on its database.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "fakes/process.h"
#include "store/database_keepalive.h"
#include "store/results_db.h"

namespace olb::store {
namespace {

NewResponse answer(std::int64_t run_id, const std::string& question_id) {
    NewResponse response;
    response.run_id = run_id;
    response.question_id = question_id;
    response.tier = 1;
    response.response_text = "a";
    response.verdict = "ACCEPTED";
    return response;
}

TEST(DatabaseKeepAlive, MissingFileIsNeitherCreatedNorAnError) {
    fakes::TempDir dir;
    DatabaseKeepAlive keep(dir.path() / "results.db");
    EXPECT_FALSE(keep.is_open());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.db"));
}

// A database with one run, held open.
class HeldDatabase : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(keep_.is_open()); }

    fakes::TempDir dir_;
    ResultsDB db_{dir_.path() / "results.db"};
    DatabaseKeepAlive keep_{db_.path()};
    TestRun run_ = db_.create_run("m", "b", "1", "j");
};

TEST_F(HeldDatabase, HoldsNoLockThatBlocksWritersOrSchemaChanges) {
    db_.add_response(answer(run_.id, "1"));
    // An exclusive transaction elsewhere succeeds at once: no transaction is held.
    SQLite::Database other(db_.path(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    other.exec("COMMIT");
    EXPECT_EQ(db_.get_responses(run_.id).size(), 1u);
}

// While the idle connection is held, the store's connections share one
// cache: a failed operation must still end its transaction, and writes of
// other connections (other processes) must still be seen.
TEST_F(HeldDatabase, SharedCacheStaysCorrectAfterFailuresAndOutsideWrites) {
    SQLite::Database outside(db_.path(), SQLite::OPEN_READWRITE, 5000);
    outside.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON responses WHEN NEW.question_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    db_.add_response(answer(run_.id, "1"));
    EXPECT_THROW(db_.add_response(answer(run_.id, "bad")), SQLite::Exception);
    db_.add_response(answer(run_.id, "2"));  // no transaction was left behind

    outside.exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (" +
        std::to_string(run_.id) + ", '3', 1, 'b', 'REFUSED', 'refused')");
    EXPECT_EQ(db_.get_answered_question_ids(run_.id), (std::set<std::string>{"1", "2", "3"}));
    // And the outside connection sees what the store wrote, at once.
    EXPECT_EQ(outside.execAndGet("SELECT count(*) FROM responses").getInt(), 3);
}

// When the run ends, results.db alone holds every answer, also while
// another program keeps the file open (which stops SQLite from copying the
// log into the file when the run's last connection closes).
TEST(DatabaseKeepAlive, ReleaseLeavesEveryAnswerInTheDatabaseFile) {
    fakes::TempDir dir;
    const auto path = dir.path() / "results.db";
    ResultsDB db(path);
    SQLite::Database reader(path, SQLite::OPEN_READONLY, 5000);
    reader.execAndGet("SELECT count(*) FROM responses");  // joins the log, holds no transaction
    std::int64_t run_id = 0;
    {
        DatabaseKeepAlive keep(path);
        ASSERT_TRUE(keep.is_open());
        run_id = db.create_run("m", "b", "1", "j").id;
        for (int i = 0; i < 3; ++i) {
            db.add_response(answer(run_id, std::to_string(i)));
        }
        db.complete_run(run_id, 50.0, 50.0, 50.0, 50.0);
    }
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(path) += "-wal"), 0u);

    const auto copy = dir.path() / "copy.db";
    std::filesystem::copy_file(path, copy);
    SQLite::Database copied(copy, SQLite::OPEN_READONLY);
    EXPECT_EQ(copied.execAndGet("SELECT count(*) FROM responses").getInt(), 3);
    EXPECT_FALSE(copied.execAndGet("SELECT completed_at FROM test_runs").isNull());
}

// A reader in the middle of a read when the run ends holds part of the log
// back: the release waits for it at most the busy time-out and never fails.
TEST(DatabaseKeepAlive, ReaderHoldingATransactionNeverFailsTheRelease) {
    fakes::TempDir dir;
    const auto path = dir.path() / "results.db";
    ResultsDB db(path);
    SQLite::Database reader(path, SQLite::OPEN_READONLY, 5000);
    std::int64_t run_id = 0;
    {
        DatabaseKeepAlive keep(path);
        run_id = db.create_run("m", "b", "1", "j").id;
        reader.exec("BEGIN");
        reader.execAndGet("SELECT count(*) FROM responses");
        db.add_response(answer(run_id, "1"));
    }
    reader.exec("COMMIT");
    EXPECT_EQ(db.get_responses(run_id).size(), 1u);
}

}  // namespace
}  // namespace olb::store
