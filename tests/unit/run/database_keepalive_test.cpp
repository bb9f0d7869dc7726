// The idle connection a run holds on its database.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "fakes/process.h"
#include "run/database_keepalive.h"
#include "store/results_db.h"

namespace olb::run {
namespace {

TEST(DatabaseKeepAlive, MissingFileIsNeitherCreatedNorAnError) {
    fakes::TempDir dir;
    DatabaseKeepAlive keep(dir.path() / "results.db");
    EXPECT_FALSE(keep.is_open());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.db"));
}

TEST(DatabaseKeepAlive, HoldsNoLockThatBlocksWritersOrSchemaChanges) {
    fakes::TempDir dir;
    store::ResultsDB db(dir.path() / "results.db");
    DatabaseKeepAlive keep(db.path());
    ASSERT_TRUE(keep.is_open());
    auto run = db.create_run("m", "b", "1", "j");
    store::NewResponse response;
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

}  // namespace
}  // namespace olb::run
