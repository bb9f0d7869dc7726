#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace olb::util {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int saved = errno;
            ::close(fd);
            errno = saved;
            fail("Cannot write", path);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void fail_and_close(int fd, const std::filesystem::path& path) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    fail("Cannot write", path);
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

// Writes into an existing file that is not a regular one (a device, a FIFO).
void write_in_place(const std::filesystem::path& target, std::string_view content,
                    const std::filesystem::path& shown) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail("Cannot write", shown);
    }
    write_all(fd, content, shown);
    if (::close(fd) != 0) {
        fail("Cannot write", shown);
    }
}

// A new file in the directory of `target`, created exclusively so that a
// planted file or symlink at its name is never followed or reused.
std::pair<std::filesystem::path, int> create_temporary_beside(const std::filesystem::path& target,
                                                              unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const std::string stem =
        "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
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

// Removes the temporary file unless released.
struct TemporaryFile {
    std::filesystem::path path;
    bool keep = false;
    void release() { keep = true; }
    ~TemporaryFile() {
        if (!keep) {
            ::unlink(path.c_str());
        }
    }
};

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

void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        fail("Cannot write", path);
    }
    ::fchmod(fd, mode);
    write_all(fd, content, path);
    if (::close(fd) != 0) {
        fail("Cannot write", path);
    }
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode) {
    const std::filesystem::path target = final_target(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        write_in_place(target, content, path);
        return;
    }

    // 0666 lets the umask decide a new file's mode; an explicit mode or an
    // existing file's mode is set with fchmod, which the umask does not touch.
    auto [tmp, fd] = create_temporary_beside(target, mode.value_or(0666) & 07777u);
    TemporaryFile guard{tmp};
    if (mode || exists) {
        const unsigned wanted = mode ? *mode : static_cast<unsigned>(existing.st_mode);
        if (::fchmod(fd, wanted & 07777u) != 0) {
            fail_and_close(fd, path);
        }
    }
    write_all(fd, content, path);
    if (::fsync(fd) != 0) {
        fail_and_close(fd, path);
    }
    if (::close(fd) != 0) {
        fail("Cannot write", path);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        fail("Cannot write", path);
    }
    guard.release();
}

}  // namespace olb::util
