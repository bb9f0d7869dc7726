/*
 * Implements file queries, the descriptor-owning File and the rename and remove steps with POSIX
 * calls. A File holds one descriptor, or -1 for none; moving hands it on, so one object closes it.
 * The opening functions return a File either way and set their error argument only on failure, so
 * a caller passes a clear one or asks is_open. Errors come from errno, read straight after the
 * call that failed.
 */
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "os/file.h"

namespace olb::os {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::Socket;
    }
    // Character and block devices both end here, as does any type not tested above.
    return FileKind::Device;
}

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
    FileStatus status;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing name, or a parent that is not a directory, is an answer and not an error: the
        // status goes back as constructed.
        if (errno != ENOENT && errno != ENOTDIR) {
            status.error = last_error();
        }
        return status;
    }
    status.kind = kind_of(info.st_mode);
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    status.permissions = static_cast<unsigned>(info.st_mode) & 07777u;
    return status;
}

bool is_symlink(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone still counts.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // An inode number is unique only within its device, so both are needed. stat follows links: a
    // link and its target give the same identity.
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

bool is_writable_directory(const std::filesystem::path& dir) {
    // access() also answers "no" on a read-only file system, even for root.
    return ::access(dir.c_str(), W_OK) == 0;
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak. Without the check above, a
        // self-move would close the file and leave nothing open.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    close();
}

File File::open_for_reading(const std::filesystem::path& path, std::error_code& error) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = last_error();
    }
    return File(fd);
}

File File::create_new(const std::filesystem::path& path, unsigned mode, std::error_code& error) {
    // O_EXCL makes the check and the creation one step: a taken name, even a dangling link, fails
    // with EEXIST. The umask still reduces `mode`.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        error = last_error();
    }
    return File(fd);
}

File File::open_for_writing(const std::filesystem::path& path, unsigned mode, bool must_exist,
                            std::error_code& error) {
    // `mode` matters only when O_CREAT makes the file; an existing one is emptied and keeps its
    // permissions.
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | (must_exist ? 0 : O_CREAT);
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) {
        error = last_error();
    }
    return File(fd);
}

bool File::is_open() const {
    return fd_ >= 0;
}

FileKind File::kind() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? kind_of(info.st_mode) : FileKind::Missing;
}

std::optional<std::size_t> File::read(char* data, std::size_t size, std::error_code& error) {
    while (true) {
        const ssize_t n = ::read(fd_, data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            error = last_error();
            return std::nullopt;
        }
    }
}

std::optional<std::size_t> File::read_at(char* data, std::size_t size, std::uint64_t offset,
                                         std::error_code& error) {
    // pread leaves the file position alone, so these calls can be mixed with read. Zero means that
    // `offset` is at or past the end.
    const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) {
        error = last_error();
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

std::optional<std::size_t> File::write(const char* data, std::size_t size, std::error_code& error) {
    // May take fewer than `size` bytes; the caller goes on from the returned count.
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
        error = last_error();
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

bool File::write_at(const char* data, std::size_t size, std::uint64_t offset) {
    // A partial write counts as failure here, unlike in write.
    return ::pwrite(fd_, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

std::error_code File::sync() {
    return ::fsync(fd_) == 0 ? std::error_code() : last_error();
}

std::error_code File::set_permissions(unsigned mode) {
    // The umask does not apply to fchmod, so this sets the exact bits, which the mode given at
    // creation cannot promise.
    return ::fchmod(fd_, static_cast<mode_t>(mode & 07777u)) == 0 ? std::error_code()
                                                                  : last_error();
}

std::error_code File::copy_times_from(const std::filesystem::path& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        return last_error();
    }
#if defined(__linux__)
    // futimens expects the access time first, then the modification time.
    const timespec times[2] = {info.st_atim, info.st_mtim};
#else
    const timespec times[2] = {info.st_atimespec, info.st_mtimespec};
#endif
    return ::futimens(fd_, times) == 0 ? std::error_code() : last_error();
}

std::optional<FileIdentity> File::identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::error_code File::close() {
    // Cleared before the call, so neither a second close nor the destructor closes the number
    // again, even after an error; by then it may belong to another open file.
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) {
        return {};
    }
    return ::close(fd) == 0 ? std::error_code() : last_error();
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
#if defined(__linux__)
    // The kernel checks and renames in one step, so nobody can take the name `to` in between.
    const bool renamed =
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#elif defined(__APPLE__)
    const bool renamed = ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#else
    // A hard link fails when the name is taken; the old name then goes.
    const bool renamed = ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
#endif
    return renamed ? std::error_code() : last_error();
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return last_error();
    }
    // Makes the rename itself durable; it has happened either way.
    const std::filesystem::path dir = to.has_parent_path() ? to.parent_path() : ".";
    // The new name is recorded in the directory, so that is what gets synced: "a" for "a/out.txt",
    // "." for a bare "out.txt".
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

std::error_code remove_file(const std::filesystem::path& path) {
    // A file already gone counts as removed. For a symlink, the link goes and its target stays.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return last_error();
    }
    return {};
}

}  // namespace olb::os
#endif
