#pragma once
// FileLock: an exclusive advisory lock on a small file, which also holds the
// holder's process id so that another process can name it. The system
// drops the lock when the holder ends, however it ends, so a later process
// takes it without cleaning up by hand.
//
// Linux: an open-file-description lock (fcntl F_OFD_SETLK); other POSIX
// systems: flock(2). The holder removes the file when it lets go, and a
// taker makes sure the file it locked is still the one at the path.
// Windows: LockFileEx on one byte after the process id; the file is never
// removed, so no one can lock a file the path no longer names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "os/process.h"

namespace olb::os {

class FileLock {
  public:
    // Opens (creating it, never through a symlink) and locks `path` without
    // waiting. nullopt with `holder` set (0 when it could not be read) when
    // another process holds it; throws std::system_error when the file
    // cannot be made or locked.
    static std::optional<FileLock> try_lock(const std::filesystem::path& path, ProcessId& holder);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

  private:
    FileLock(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;
};

// True while a process holds the lock of `path`. Takes no lock, creates no
// file and needs no write access; a file left by a holder that died holds
// none. Never throws: a file that cannot be read counts as not held.
bool is_locked(const std::filesystem::path& path);

}  // namespace olb::os
