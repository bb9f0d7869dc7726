#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/browser.h"

namespace olb::os {
namespace {

#if defined(__APPLE__)
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

}  // namespace

void open_in_browser(const std::string& url_or_path) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are made.
    std::string opener = OPENER;
    std::string address = url_or_path;
    char* argv[] = {opener.data(), address.data(), nullptr};

    // Fork twice so the opener is adopted by init and never left as a zombie
    // of this (possibly long-running) process.
    const pid_t child = ::fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            const int null_fd = ::open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                ::dup2(null_fd, STDIN_FILENO);
                ::dup2(null_fd, STDOUT_FILENO);
                ::dup2(null_fd, STDERR_FILENO);
                if (null_fd > STDERR_FILENO) {
                    ::close(null_fd);
                }
            }
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace olb::os
#endif
