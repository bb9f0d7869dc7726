/*
 * Implements the console functions on file descriptors, termios and ioctl. EchoOff reads the
 * terminal's settings, keeps a copy and clears the echo flag; its destructor puts the copy back,
 * but only if the change took effect.
 */
#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/console.h"

namespace olb::os {
namespace {

int descriptor(Stream stream) {
    switch (stream) {
        case Stream::Input:
            return STDIN_FILENO;
        case Stream::Output:
            return STDOUT_FILENO;
        case Stream::Error:
            break;
    }
    return STDERR_FILENO;
}

static_assert(sizeof(termios) <= sizeof(unsigned long) * 16, "EchoOff keeps a termios");

}  // namespace

bool is_terminal(Stream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

std::optional<int> terminal_width(Stream stream) {
    winsize size{};
    // A terminal may report zero columns; that counts as an unknown width.
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return std::nullopt;
}

bool enable_escape_sequences(Stream stream) {
    return is_terminal(stream);
}

EchoOff::EchoOff() {
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
        // Copied as bytes because the member is a plain array; the static_assert above guarantees
        // that it fits.
        std::memcpy(saved_, &saved, sizeof saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // When standard input is no terminal this is not reached, active_ stays false and nothing
        // is restored.
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
}

EchoOff::~EchoOff() {
    if (active_) {
        termios saved{};
        std::memcpy(&saved, saved_, sizeof saved);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
}

std::optional<std::size_t> write_standard_output(const char* data, std::size_t size,
                                                 std::error_code& error) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // This may be less than size, so the caller has to go on with the rest.
    return static_cast<std::size_t>(n);
}

}  // namespace olb::os
#endif
