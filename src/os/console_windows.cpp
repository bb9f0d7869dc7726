/*
 * Implements the console functions over Win32 handles. GetConsoleMode tells whether a handle is a
 * console, since it fails for files and pipes; it also supplies the mode bits, of which
 * enable_escape_sequences and EchoOff change one and leave the others as they were.
 */
#if defined(_WIN32)
#include <windows.h>

#include "os/console.h"
#include "os/windows_text.h"

namespace olb::os {
namespace {

HANDLE handle_of(Stream stream) {
    switch (stream) {
        case Stream::Input:
            return GetStdHandle(STD_INPUT_HANDLE);
        case Stream::Output:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case Stream::Error:
            break;
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

bool is_terminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

std::optional<int> terminal_width(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle_of(stream), &info)) {
        return std::nullopt;
    }
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns. The visible window is
    // measured, not the buffer, which may be wider.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? std::optional<int>(width) : std::nullopt;
}

bool enable_escape_sequences(Stream stream) {
    const HANDLE handle = handle_of(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) {
        return false;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return true;
    }
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

EchoOff::EchoOff() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        // The mode needs only the first element of saved_.
        saved_[0] = mode;
        active_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
}

EchoOff::~EchoOff() {
    if (active_) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_[0]));
    }
}

std::optional<std::size_t> write_standard_output(const char* data, std::size_t size,
                                                 std::error_code& error) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // WriteFile counts in a DWORD: without the cap, a size of exactly 4 GiB would be cut to 0.
    // Larger data is written in part, and the caller goes on from the returned count.
    const DWORD wanted = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (!WriteFile(output, data, wanted, &written, nullptr)) {
        const DWORD code = GetLastError();
        // Either code can come from a pipe whose other end has closed, so both become the one
        // portable error.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) {
            error = std::make_error_code(std::errc::broken_pipe);
        } else if (code == ERROR_DISK_FULL) {
            error = std::make_error_code(std::errc::no_space_on_device);
        } else {
            error = windows::last_error();
        }
        return std::nullopt;
    }
    return written;
}

}  // namespace olb::os
#endif
