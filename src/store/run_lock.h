#pragma once
// RunLock: the advisory lock that makes one process at a time the writer of
// a run's answers. It is an flock(2) on a small file beside the database,
// "<database>.run-<id>.lock", which holds the holder's process id so that a
// second process can name it. The operating system drops the lock when the
// holder ends, whichever way it ends (SIGKILL included), so a later process
// takes it without any cleaning up by hand; the holder removes the file when
// it lets go. Readers (results, export, report, the viewer) never take it.
//
// DatabaseLocks holds the locks of every run of a database at once: what
// deleting the database needs, so that it is never deleted under a run.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace olb::store {

// Another process holds the lock of run `run_id`. `holder` is its process
// id, 0 when it could not be read.
class RunBusyError : public std::runtime_error {
  public:
    RunBusyError(std::int64_t run_id, pid_t holder);
    std::int64_t run_id() const { return run_id_; }
    pid_t holder() const { return holder_; }

  private:
    std::int64_t run_id_;
    pid_t holder_;
};

// Another process writes run `run_id` of a database that was to be deleted.
class DatabaseBusyError : public std::runtime_error {
  public:
    explicit DatabaseBusyError(const RunBusyError& busy);
};

class RunLock {
  public:
    // Takes the lock of run `run_id` of the database `db_path`, without
    // waiting. Throws RunBusyError when another process holds it, and
    // std::runtime_error naming the file when the lock file cannot be made.
    RunLock(const std::filesystem::path& db_path, std::int64_t run_id);
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;

    std::int64_t run_id() const { return run_id_; }

  private:
    friend class DatabaseLocks;
    RunLock(std::filesystem::path path, std::int64_t run_id, int fd);

    std::filesystem::path path_;
    std::int64_t run_id_ = 0;
    int fd_ = -1;
};

class DatabaseLocks {
  public:
    // Takes the lock of every run of `db_path` that has a lock file. Throws
    // DatabaseBusyError for the first run another process writes, and
    // std::runtime_error when a lock file cannot be opened.
    explicit DatabaseLocks(const std::filesystem::path& db_path);

  private:
    std::vector<RunLock> locks_;
};

// True when another process holds the lock of run `run_id` (it writes the
// run now). Takes the lock for a moment to find out; throws
// std::runtime_error when the lock file cannot be made.
bool run_held_elsewhere(const std::filesystem::path& db_path, std::int64_t run_id);

// The lock file of run `run_id` of the database `db_path`.
std::filesystem::path run_lock_path(const std::filesystem::path& db_path, std::int64_t run_id);

}  // namespace olb::store
