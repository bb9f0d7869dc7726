#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "os/file.h"
#include "os/process.h"

namespace olb::os {

ProcessId process_id() {
    return static_cast<ProcessId>(::getpid());
}

bool process_exists(ProcessId pid) {
    if (pid <= 0 || static_cast<pid_t>(pid) != pid) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
#if defined(__linux__)
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
#elif defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    std::filesystem::path path = std::filesystem::canonical(buffer.c_str(), error);
#else
#error "executable_path: no way to find the executable on this system"
#endif
    if (error) {
        return std::nullopt;
    }
    return path;
}

std::error_code replace_executable(const std::filesystem::path& replacement,
                                   const std::filesystem::path& executable,
                                   const std::filesystem::path&) {
    return replace_file(replacement, executable);
}

void prepare_process() {
    // A write beyond the file-size limit fails with EFBIG and is reported
    // like any other failed write, instead of ending the process silently.
    ::signal(SIGXFSZ, SIG_IGN);
#if defined(__linux__) && defined(__GLIBC__)
    // A run holds replies, answers and judge prompts of up to 16 MiB, on
    // several threads at once. Blocks of 1 MiB or more get pages of their
    // own, given back when freed: left to itself, glibc raises this
    // threshold to the size of the first such block freed and keeps the
    // later ones in its heaps, which then hold on to what the run no longer
    // uses (bench/README.md, "Memory of runs with large answers").
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace olb::os
#endif
