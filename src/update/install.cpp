#include "update/install.h"

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "update/standalone.h"

namespace olb::update {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

#ifndef _WIN32

// A descriptor closed on destruction.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool copy_all(int from, int to) {
    char block[8192];
    while (true) {
        const ssize_t count = ::read(from, block, sizeof block);
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(to, block + done, static_cast<size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += written;
        }
    }
}

// Writes a copy of `source` (content, permission bits plus execute for
// everyone, times) beside `target` and renames it over `target`.
bool replace_file(const fs::path& source, const fs::path& target) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        return false;
    }
    std::string name = target.string() + ".new-XXXXXX";
    Fd out(::mkostemp(name.data(), O_CLOEXEC));
    if (out.get() < 0) {
        return false;
    }
    const fs::path temporary = name;
#ifdef __APPLE__
    const timespec times[2] = {info.st_atimespec, info.st_mtimespec};
#else
    const timespec times[2] = {info.st_atim, info.st_mtim};
#endif
    const bool written = copy_all(in.get(), out.get()) &&
                         ::fchmod(out.get(), (info.st_mode & 07777) | 0111) == 0 &&
                         ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
    if (!out.close() || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        remove_quietly(temporary);
        return false;
    }
    // Make the rename itself durable; the update has happened either way.
    Fd directory(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return true;
}

#else

// The running executable may be renamed but not overwritten: move it aside,
// copy the new one to its path, and put it back when the copy fails.
bool replace_file(const fs::path& source, const fs::path& target) {
    const fs::path previous = previous_executable_path(target);
    std::error_code error;
    fs::remove(previous, error);
    fs::rename(target, previous, error);
    if (error) {
        return false;
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::error_code ignored;
        fs::remove(target, ignored);
        fs::rename(previous, target, ignored);
        return false;
    }
    return true;
}

#endif

}  // namespace

std::optional<fs::path> get_executable_path() {
    if (!is_standalone()) {
        return std::nullopt;
    }
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(length);
    return fs::path(buffer);
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    std::error_code error;
    fs::path path = fs::canonical(buffer.c_str(), error);
    return error ? std::nullopt : std::optional<fs::path>(path);
#else
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : std::optional<fs::path>(path);
#endif
}

bool install_executable(const fs::path& new_executable, const fs::path& target) {
    const bool installed = replace_file(new_executable, target);
    remove_quietly(new_executable);
    return installed;
}

bool apply_update(const fs::path& new_executable) {
    const auto executable = get_executable_path();
    if (!executable) {
        remove_quietly(new_executable);
        return false;
    }
    return install_executable(new_executable, *executable);
}

fs::path previous_executable_path(const fs::path& executable) {
    fs::path previous = executable;
    previous.replace_extension(".old");
    return previous;
}

void cleanup_old_executable() {
#ifdef _WIN32
    if (!is_standalone()) {
        return;
    }
    if (const auto executable = get_executable_path()) {
        remove_quietly(previous_executable_path(*executable));
    }
#endif
}

}  // namespace olb::update
