#pragma once
// RunLock: the advisory lock that makes one process at a time the writer of
// a run's answers. It is an os::FileLock on a small file beside the
// database, "<database>.run-<id>.lock", which holds the holder's process id
// so that a second process can name it. The operating system drops it when
// the holder ends, whichever way it ends (SIGKILL included), and a later
// process takes it without any cleaning up by hand. Readers (results,
// export, report, the viewer) never take it: run_is_held tells them whether
// a run is being written.
//
// DatabaseLocks holds the locks of every run of a database at once: what
// deleting the database needs, so that it is never deleted under a run.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "os/file_lock.h"

namespace olb::store {

// Another process holds the lock of run `run_id`. `holder` is its process
// id, 0 when it could not be read.
class RunBusyError : public std::runtime_error {
  public:
    RunBusyError(std::int64_t run_id, os::ProcessId holder);
    std::int64_t run_id() const { return run_id_; }
    os::ProcessId holder() const { return holder_; }

  private:
    std::int64_t run_id_;
    os::ProcessId holder_;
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
    RunLock(RunLock&& other) noexcept = default;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;

    std::int64_t run_id() const { return run_id_; }

  private:
    friend class DatabaseLocks;
    RunLock(os::FileLock lock, std::int64_t run_id);

    std::int64_t run_id_ = 0;
    os::FileLock lock_;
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

// True while a process holds the lock of run `run_id` (it writes the run
// now). Takes no lock and creates no file: it opens the lock file, if there
// is one, for reading only and asks whether a lock is set on it, so it never
// holds up or disturbs a writer and works in a directory it may not write.
// A lock file left by a holder that died holds no lock (whatever process id
// it names, which may be another process's by now). Never throws: a lock
// file that cannot be read counts as not held.
bool run_is_held(const std::filesystem::path& db_path, std::int64_t run_id);

// The lock file of run `run_id` of the database `db_path`.
std::filesystem::path run_lock_path(const std::filesystem::path& db_path, std::int64_t run_id);

}  // namespace olb::store
