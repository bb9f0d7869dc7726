#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "util/interrupt.h"
#include "util/standard_output.h"

namespace olb::util {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes all of `content` to `fd`; throws (leaving `fd` open) on failure,
// and Interrupted once Ctrl+C was pressed: a write blocked on a slow reader
// (a FIFO) returns early then, and the rest is not written.
void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        throw_if_interrupted();
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Follows `path` through every symlink to the file it finally names (which
// need not exist yet). Relative links resolve against their own directory.
std::filesystem::path final_target(const std::filesystem::path& path) {
    constexpr int MAX_LINKS = 40;
    std::filesystem::path current = path;
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return current;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    errno = ELOOP;
    fail("Cannot write", path);
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : ".";
}

// The beginning of the names of the temporary files beside `target`:
// ".{name}.tmp-", followed by the writer's process id, "-", a counter, "-"
// and a random number.
std::string temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

// The process id in the name of a temporary file of `prefix`; nullopt when
// the name is not one.
std::optional<pid_t> writer_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    // Three runs of digits, joined by "-".
    std::optional<pid_t> pid;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
            ++digits;
        }
        if (digits == 0 || (part < 2 && (digits == name.size() || name[digits] != '-'))) {
            return std::nullopt;
        }
        if (part == 0) {
            constexpr std::size_t MAX_PID_DIGITS = 9;
            if (digits > MAX_PID_DIGITS) {
                return std::nullopt;
            }
            pid = static_cast<pid_t>(std::stol(std::string(name.substr(0, digits))));
        }
        name.remove_prefix(part < 2 ? digits + 1 : digits);
    }
    if (!name.empty()) {
        return std::nullopt;
    }
    return pid;
}

// Removes the temporary files beside `target` that a process which no
// longer exists left behind (it was killed while writing). A live
// process's temporary file, and anything that is not a regular file, stay.
// Failures are ignored: the write goes on either way.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
    const std::string prefix = temporary_prefix(target);
    std::error_code error;
    std::filesystem::directory_iterator entries(directory_of(target), error);
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::optional<pid_t> pid = writer_of(name, prefix);
        if (!pid || *pid <= 0 || *pid == ::getpid()) {
            continue;
        }
        if (::kill(*pid, 0) == 0 || errno != ESRCH) {
            continue;  // alive, or not ours to signal: still someone's
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(entry.path().c_str());
        }
    }
}

// A new file in the directory of `target`, created exclusively so that a
// planted file or symlink at its name is never followed or reused.
std::pair<std::filesystem::path, int> create_temporary_beside(const std::filesystem::path& target,
                                                              unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path dir = directory_of(target);
    const std::string stem = temporary_prefix(target) + std::to_string(::getpid()) + "-";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path tmp =
            dir / (stem + std::to_string(counter++) + "-" + std::to_string(random() % 1000000));
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {tmp, fd};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    fail("Cannot write", target);
}

// Pieces are collected up to this size before they are written.
constexpr std::size_t WRITE_BUFFER_SIZE = 256 * 1024;

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return buffer.str();
}

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device";
}

std::string not_regular(mode_t mode) {
    return "it is " + kind_of(mode) + ", not a regular file";
}

std::string cannot_read(int error) {
    return std::string("it cannot be read (") + std::strerror(error) + ")";
}

// Renames `from` to `to` unless `to` exists; false (errno EEXIST) when it does.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(__linux__)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#elif defined(__APPLE__)
    return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#else
    // Windows' rename never replaces an existing file.
    return std::rename(from.string().c_str(), to.string().c_str()) == 0;
#endif
}

}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path) {
    RegularFileRead result;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return result;  // Missing
        }
        result.state = RegularFileRead::State::Unreadable;
        result.problem = cannot_read(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.state = RegularFileRead::State::NotRegular;
        result.problem = not_regular(info.st_mode);
        return result;
    }
    // Non-blocking, and looked at again once open: whatever was put at the
    // path meanwhile is never waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.state =
            errno == ENOENT ? RegularFileRead::State::Missing : RegularFileRead::State::Unreadable;
        result.problem = cannot_read(errno);
        return result;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.state = RegularFileRead::State::NotRegular;
        result.problem = not_regular(info.st_mode);
        return result;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            result.content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.state = RegularFileRead::State::Unreadable;
            result.problem = cannot_read(errno);
            result.content.clear();
            ::close(fd);
            return result;
        }
        break;
    }
    ::close(fd);
    result.state = RegularFileRead::State::Read;
    return result;
}

std::optional<std::string> file_kind(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return kind_of(info.st_mode);
}

std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix) {
    const std::filesystem::path target = final_target(path);
    const std::string base = target.filename().string() + std::string(suffix);
    constexpr int MAX_TRIES = 1000;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
        const std::filesystem::path aside =
            target.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (rename_no_replace(target, aside)) {
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    fail("Cannot move aside", path);
}

void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        fail("Cannot write", path);
    }
    ::fchmod(fd, mode);
    try {
        write_all(fd, content, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        fail("Cannot write", path);
    }
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode) {
    FileWriter writer(path, mode);
    writer.write(content);
    writer.commit();
}

FileWriter::FileWriter(const std::filesystem::path& path, std::optional<unsigned> mode)
    : shown_(path), target_(final_target(path)) {
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a FIFO: written in place, nothing to rename.
        // Opening a FIFO waits for its reader; Ctrl+C ends the wait.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            if (errno == EINTR) {
                throw_if_interrupted();
            }
            fail("Cannot write", shown_);
        }
        return;
    }
    remove_abandoned_temporaries(target_);
    // 0666 lets the umask decide a new file's mode; an explicit mode or an
    // existing file's mode is set with fchmod, which the umask does not touch.
    auto [tmp, fd] = create_temporary_beside(target_, mode.value_or(0666) & 07777u);
    temporary_ = tmp;
    fd_ = fd;
    if (mode || exists) {
        const unsigned wanted = mode ? *mode : static_cast<unsigned>(existing.st_mode);
        if (::fchmod(fd_, wanted & 07777u) != 0) {
            const int saved = errno;
            ::close(fd_);
            ::unlink(temporary_.c_str());
            errno = saved;
            fail("Cannot write", shown_);
        }
    }
}

FileWriter FileWriter::standard_output() {
    FileWriter writer;
    writer.shown_ = "standard output";
    writer.to_stdout_ = true;
    return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : shown_(std::move(other.shown_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)),
      to_stdout_(other.to_stdout_),
      buffer_(std::move(other.buffer_)) {}

FileWriter::~FileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

void FileWriter::write(std::string_view data) {
    throw_if_interrupted();
    if (buffer_.size() + data.size() > WRITE_BUFFER_SIZE) {
        flush();
    }
    if (data.size() >= WRITE_BUFFER_SIZE) {
        write_out(data);
        return;
    }
    if (buffer_.capacity() < WRITE_BUFFER_SIZE) {
        buffer_.reserve(WRITE_BUFFER_SIZE);
    }
    buffer_.append(data);
}

void FileWriter::flush() {
    write_out(buffer_);
    buffer_.clear();
}

void FileWriter::write_out(std::string_view data) {
    if (to_stdout_) {
        write_standard_output(data);
    } else {
        write_all(fd_, data, shown_);
    }
}

void FileWriter::commit() {
    throw_if_interrupted();
    flush();
    if (to_stdout_) {
        return;
    }
    if (!temporary_.empty() && ::fsync(fd_) != 0) {
        fail("Cannot write", shown_);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        fail("Cannot write", shown_);
    }
    if (!temporary_.empty()) {
        // Ctrl+C while the content was being made durable: the target
        // stays as it was.
        throw_if_interrupted();
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            fail("Cannot write", shown_);
        }
        temporary_.clear();
    }
}

}  // namespace olb::util
