/*
 * Checks that removing a database also removes its "-wal" and "-shm" companions, and that they
 * stay when the database itself cannot be removed. Each test works on real files in its own
 * temporary directory.
 */
#include "store/database_files.h"

#include <gtest/gtest.h>

#include "fakes/process.h"
#include "util/files.h"

namespace olb::store {
namespace {

namespace fs = std::filesystem;

TEST(RemoveDatabase, DeletesTheFileAndItsCompanions) {
    fakes::TempDir dir;
    const fs::path db = dir.path() / "results.db";
    util::write_file(db, "db");
    // The += changes a path in place, so it is applied to a copy and db keeps its name.
    util::write_file(fs::path(db) += "-wal", "log");
    util::write_file(fs::path(db) += "-shm", "index");
    util::write_file(dir.path() / "other.db-wal", "someone else's");

    EXPECT_FALSE(remove_database(db));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(fs::path(db) += "-wal"));
    EXPECT_FALSE(fs::exists(fs::path(db) += "-shm"));
    EXPECT_TRUE(fs::exists(dir.path() / "other.db-wal"));
    // Nothing left to delete is no failure.
    EXPECT_FALSE(remove_database(db));
}

TEST(RemoveDatabase, KeepsTheCompanionsWhenTheDatabaseStays) {
    fakes::TempDir dir;
    const fs::path db = dir.path() / "results.db";
    fs::create_directories(db / "inside");  // a non-empty directory cannot be removed
    util::write_file(fs::path(db) += "-wal", "log");

    auto error = remove_database(db);
    EXPECT_TRUE(error);
    EXPECT_EQ(error, std::errc::directory_not_empty) << error.message();
    // SQLite's log can hold commits that are not yet in the database file, so it must outlive a
    // failed removal.
    EXPECT_TRUE(fs::exists(fs::path(db) += "-wal"));
}

}  // namespace
}  // namespace olb::store
