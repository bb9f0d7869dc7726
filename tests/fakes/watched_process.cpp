/*
 * Runs a child process and gathers its output in one growing string. Both waits turn their limit
 * into a fixed deadline and repeat a single poll-and-read step until they have what they need, the
 * output ends or time runs out. The pipe is drained only inside those waits, so a child that fills
 * it in between blocks until the next one.
 */
#include "fakes/watched_process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace olb::fakes {
namespace {

// Overrides the caller's output file and stderr choice, since the waits see only what comes
// through the stdout pipe.
SpawnOptions with_one_output(SpawnOptions options) {
    options.output_file.reset();
    options.merge_stderr = true;
    return options;
}

}  // namespace

WatchedProcess::WatchedProcess(const std::string& program, const std::vector<std::string>& args,
                               SpawnOptions options)
    : process_(program, args, with_one_output(std::move(options))) {}

bool WatchedProcess::wait_for(const std::string& text, int times, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Earlier output counts too, and a text split across two reads is found once its rest is
    // appended.
    while (count(text) < times) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(left)) {
            return count(text) >= times;
        }
    }
    return true;
}

int WatchedProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            process_.signal(SIGKILL);
            break;
        }
        if (!read_some(left)) {
            break;
        }
    }
    process_.close_stdout();
    return process_.wait();
}

int WatchedProcess::count(const std::string& text) const {
    int found = 0;
    // Resumes after the whole match, so matches never overlap: "aa" is found once in "aaa".
    for (auto at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + text.size())) {
        ++found;
    }
    return found;
}

bool WatchedProcess::read_some(std::chrono::milliseconds timeout) {
    const int fd = process_.stdout_fd();
    if (fd < 0) {
        return false;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    if (polled < 0 && errno == EINTR) {
        return true;
    }
    // A time-out (0) gives true because the output has not ended; the caller's deadline decides
    // whether to go on.
    if (polled <= 0) {
        return polled == 0;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
        return true;
    }
    if (n <= 0) {
        process_.close_stdout();
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace olb::fakes
