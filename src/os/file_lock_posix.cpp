#if !defined(_WIN32)
#include <fcntl.h>
#if !defined(__linux__)
#include <sys/file.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/file_lock.h"
#include "os/lock_holder.h"

namespace olb::os {
namespace {

// The first bytes of the file, where the holder's id is.
std::string read_start(int fd) {
    char text[lock_holder::WIDTH] = {};
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

void write_pid(int fd) {
    const std::string text = lock_holder::line(process_id());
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

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

}  // namespace

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path, ProcessId& holder) {
    // A holder letting go removes the file: one opened just before that is
    // locked in vain and is opened again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            fail(errno, path);
        }
        if (const int error = lock_file(fd); error != 0) {
            if (error == EWOULDBLOCK) {
                holder = lock_holder::wait_for([fd] { return read_start(fd); });
                ::close(fd);
                return std::nullopt;
            }
            ::close(fd);
            fail(error, path);
        }
        if (same_file(fd, path)) {
            write_pid(fd);
            return FileLock(path, fd);
        }
        ::close(fd);
    }
    fail(EAGAIN, path);
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    if (handle_ >= 0) {
        // Removed while still held: whoever opened it meanwhile sees that
        // the file is gone once it has the lock, and opens a new one.
        ::unlink(path_.c_str());
        ::close(static_cast<int>(handle_));
    }
}

bool is_locked(const std::filesystem::path& path) {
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

}  // namespace olb::os
#endif
