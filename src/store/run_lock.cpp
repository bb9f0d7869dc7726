#include "store/run_lock.h"

#include <fcntl.h>
#if !defined(__linux__)
#include <sys/file.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace olb::store {
namespace {

// The holder's process id, written over the whole file in one write of a
// fixed width, so a reader sees the former holder's or the new one's.
constexpr std::size_t PID_WIDTH = 20;

std::runtime_error lock_error(const std::filesystem::path& path, int error) {
    return std::runtime_error(
        fmt::format("Cannot lock {}: {}", path.string(), std::generic_category().message(error)));
}

pid_t read_pid(int fd) {
    char text[PID_WIDTH + 1] = {};
    const ssize_t got = ::pread(fd, text, PID_WIDTH, 0);
    if (got <= 0) {
        return 0;
    }
    const char* begin = text;
    const char* end = text + got;
    while (begin < end && *begin == ' ') {
        ++begin;
    }
    long pid = 0;
    const auto [rest, error] = std::from_chars(begin, end, pid);
    return error == std::errc() && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// The holder writes its id right after taking the lock: a file found empty
// is read again for a moment (never longer than a second).
pid_t read_holder(int fd) {
    for (int i = 0; i < 100; ++i) {
        if (const pid_t pid = read_pid(fd)) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void write_pid(int fd) {
    const std::string text = fmt::format("{:>{}}\n", ::getpid(), PID_WIDTH - 1);
    // The id is only for messages: a failed write leaves the lock as good.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
}

// The whole file as a lock range (length 0: to its end, however long).
struct flock whole_file(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

#if defined(__linux__)
// Open-file-description locks: owned by the open file, as flock(2) locks
// are, so the operating system drops one when its file is closed (by the
// process ending, whichever way); and, unlike flock(2), another process can
// ask whether one is set (F_OFD_GETLK) on the file opened for reading only,
// which takes nothing.

// 0 when `fd` is now locked, EWOULDBLOCK when another holds it, else the error.
int lock_file(int fd) {
    struct flock range = whole_file(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
        return 0;
    }
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
}

bool is_locked(int fd) {
    struct flock range = whole_file(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}
#else
// flock(2), which on macOS and the BSDs F_GETLK also reports (their flock
// and fcntl locks are one kind).
int lock_file(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

bool is_locked(int fd) {
    struct flock range = whole_file(F_WRLCK);
    return ::fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}
#endif

bool same_file(int fd, const std::filesystem::path& path) {
    struct stat by_fd {};
    struct stat by_path {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

// Opens and locks `path`; throws RunBusyError when another process holds it.
int take(const std::filesystem::path& path, std::int64_t run_id) {
    // A holder letting go removes the file: one opened just before that is
    // locked in vain and is opened again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            throw lock_error(path, errno);
        }
        if (const int error = lock_file(fd); error != 0) {
            if (error == EWOULDBLOCK) {
                const pid_t holder = read_holder(fd);
                ::close(fd);
                throw RunBusyError(run_id, holder);
            }
            ::close(fd);
            throw lock_error(path, error);
        }
        if (same_file(fd, path)) {
            write_pid(fd);
            return fd;
        }
        ::close(fd);
    }
    throw lock_error(path, EAGAIN);
}

}  // namespace

RunBusyError::RunBusyError(std::int64_t run_id, pid_t holder)
    : std::runtime_error(fmt::format("Run #{} is being continued by another olb-runner process "
                                     "(process {}); wait for it to finish or stop it.",
                                     run_id, holder > 0 ? std::to_string(holder) : "unknown")),
      run_id_(run_id),
      holder_(holder) {}

DatabaseBusyError::DatabaseBusyError(const RunBusyError& busy)
    : std::runtime_error(fmt::format(
          "The results database cannot be reset: run #{} is being written by another "
          "olb-runner process (process {}); wait for it to finish or stop it.",
          busy.run_id(), busy.holder() > 0 ? std::to_string(busy.holder()) : "unknown")) {}

std::filesystem::path run_lock_path(const std::filesystem::path& db_path, std::int64_t run_id) {
    std::filesystem::path path = db_path;
    path += ".run-" + std::to_string(run_id) + ".lock";
    return path;
}

RunLock::RunLock(const std::filesystem::path& db_path, std::int64_t run_id)
    : path_(run_lock_path(db_path, run_id)), run_id_(run_id), fd_(take(path_, run_id)) {}

RunLock::RunLock(std::filesystem::path path, std::int64_t run_id, int fd)
    : path_(std::move(path)), run_id_(run_id), fd_(fd) {}

RunLock::RunLock(RunLock&& other) noexcept
    : path_(std::move(other.path_)), run_id_(other.run_id_), fd_(other.fd_) {
    other.fd_ = -1;
}

RunLock::~RunLock() {
    if (fd_ >= 0) {
        // Removed while still held: whoever opened it meanwhile sees that
        // the file is gone once it has the lock, and opens a new one.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
}

DatabaseLocks::DatabaseLocks(const std::filesystem::path& db_path) {
    std::filesystem::path dir = db_path.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    const std::string prefix = db_path.filename().string() + ".run-";
    constexpr std::string_view SUFFIX = ".lock";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + SUFFIX.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
            continue;
        }
        std::int64_t run_id = 0;
        const char* begin = name.data() + prefix.size();
        const char* end = name.data() + name.size() - SUFFIX.size();
        const auto [rest, error] = std::from_chars(begin, end, run_id);
        if (error != std::errc() || rest != end) {
            continue;
        }
        try {
            locks_.push_back(RunLock(entry.path(), run_id, take(entry.path(), run_id)));
        } catch (const RunBusyError& busy) {
            throw DatabaseBusyError(busy);
        }
    }
}

bool run_is_held(const std::filesystem::path& db_path, std::int64_t run_id) {
    const std::filesystem::path path = run_lock_path(db_path, run_id);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Non-blocking: a FIFO put at that name must not hold the reader up.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            return false;  // no lock file, no holder
        }
        struct stat file {};
        const bool regular = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
        const bool held = regular && is_locked(fd);
        // A holder letting go removes its file, and the next one may lock a
        // new file under the same name: a file found free that the name no
        // longer names is looked at again.
        const bool current = !regular || held || same_file(fd, path);
        ::close(fd);
        if (current) {
            return held;
        }
    }
    return false;
}

}  // namespace olb::store
