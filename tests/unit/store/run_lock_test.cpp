#include "store/run_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/process.h"
#include "fakes/read_only_dir.h"

namespace olb::store {
namespace {

namespace fs = std::filesystem;

class RunLockTest : public ::testing::Test {
  protected:
    fakes::TempDir dir_;
    fs::path db_ = dir_.path() / "results.db";
};

TEST_F(RunLockTest, OneHolderPerRunNamedToTheOthers) {
    std::optional<RunLock> held(std::in_place, db_, 7);
    const fs::path file = run_lock_path(db_, 7);
    EXPECT_EQ(file, dir_.path() / "results.db.run-7.lock");
    try {
        RunLock second(db_, 7);
        FAIL() << "taken twice";
    } catch (const RunBusyError& busy) {
        EXPECT_EQ(busy.run_id(), 7);
        EXPECT_EQ(busy.holder(), ::getpid());
        EXPECT_EQ(std::string(busy.what()),
                  "Run #7 is being continued by another olb-runner process (process " +
                      std::to_string(::getpid()) + "); wait for it to finish or stop it.");
    }
    RunLock other_run(db_, 8);  // another run of the same database

    held.reset();
    EXPECT_FALSE(fs::exists(file)) << "the holder removes its file";
    RunLock again(db_, 7);
}

TEST_F(RunLockTest, AFileLeftByAHolderThatDiedIsTakenOver) {
    // What a killed holder leaves: the file with its process id, no lock.
    std::ofstream(run_lock_path(db_, 3)) << "              99999\n";
    RunLock lock(db_, 3);
    std::ifstream in(run_lock_path(db_, 3));
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
}

TEST_F(RunLockTest, TheWholeDatabaseIsLockedOnlyWhenNoRunIsWritten) {
    std::ofstream(run_lock_path(db_, 1)) << "";  // left behind
    std::optional<RunLock> writing(std::in_place, db_, 2);
    std::ofstream(dir_.path() / "results.db.run-x.lock") << "";  // not a run's
    std::ofstream(dir_.path() / "other.db.run-2.lock") << "";    // another database's
    try {
        DatabaseLocks all(db_);
        FAIL() << "locked while run #2 is written";
    } catch (const DatabaseBusyError& busy) {
        EXPECT_EQ(std::string(busy.what()),
                  "The results database cannot be reset: run #2 is being written by another "
                  "olb-runner process (process " +
                      std::to_string(::getpid()) + "); wait for it to finish or stop it.");
    }
    writing.reset();
    std::ofstream(run_lock_path(db_, 1)) << "";
    {
        DatabaseLocks all(db_);
        EXPECT_THROW(RunLock(db_, 1), RunBusyError);
    }
    EXPECT_FALSE(fs::exists(run_lock_path(db_, 1)));
    EXPECT_TRUE(fs::exists(dir_.path() / "other.db.run-2.lock"));
}

// Readers ask without taking the lock: asking never makes a writer fail,
// and a file left by a holder that died counts for nothing, whatever
// process id it names (here a live one: ours, as a reused id would be).
TEST_F(RunLockTest, ReadersSeeTheHolderWithoutTakingTheLock) {
    EXPECT_FALSE(run_is_held(db_, 5));
    EXPECT_FALSE(fs::exists(run_lock_path(db_, 5))) << "asking creates no file";

    std::optional<RunLock> held(std::in_place, db_, 5);
    EXPECT_TRUE(run_is_held(db_, 5));
    EXPECT_FALSE(run_is_held(db_, 6));
    EXPECT_THROW(RunLock(db_, 5), RunBusyError) << "asking let go of nothing";
    held.reset();
    EXPECT_FALSE(run_is_held(db_, 5));

    std::ofstream(run_lock_path(db_, 5)) << std::to_string(::getpid()) << "\n";
    EXPECT_FALSE(run_is_held(db_, 5));
    RunLock taken_over(db_, 5);
    EXPECT_TRUE(run_is_held(db_, 5));
}

// A reader in a directory it may not write (where it can make no file)
// still tells a held run from one left unfinished.
TEST_F(RunLockTest, ReadersWorkInADirectoryTheyMayNotWrite) {
    if (!fakes::read_only_dirs_available()) {
        GTEST_SKIP() << "no read-only directory to be had here";
    }
    const RunLock held(db_, 1);
    std::ofstream(run_lock_path(db_, 2)) << "              99999\n";  // left behind
    EXPECT_EXIT(
        {
            if (!fakes::make_read_only_here(dir_.path())) {
                std::_Exit(2);
            }
            const bool right = run_is_held(db_, 1) && !run_is_held(db_, 2) &&
                               !run_is_held(db_, 3) && !fs::exists(run_lock_path(db_, 3));
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fakes::make_writable(dir_.path());
}

}  // namespace
}  // namespace olb::store
