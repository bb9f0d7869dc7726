#pragma once
// The terminal the program runs in: whether a stream is one, its width,
// colour, echo, and standard output as bytes.
#include <cstddef>
#include <optional>
#include <system_error>

namespace olb::os {

enum class Stream { Input, Output, Error };

bool is_terminal(Stream stream);

// The terminal's width in columns; nullopt when `stream` is no terminal.
std::optional<int> terminal_width(Stream stream);

// Lets the terminal of `stream` take ANSI escape sequences (colour, cursor
// moves): true on POSIX terminals, and on Windows when virtual-terminal
// processing could be turned on; false otherwise (print plain text then).
bool enable_escape_sequences(Stream stream);

// While alive, what is typed at a terminal on standard input is not echoed.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    unsigned long saved_[16] = {};
    bool active_ = false;
};

// Writes up to `size` bytes to standard output; nullopt with `error` on
// failure (std::errc::broken_pipe when the reader went away,
// std::errc::interrupted when Ctrl+C cut a blocked write short).
std::optional<std::size_t> write_standard_output(const char* data, std::size_t size,
                                                 std::error_code& error);

}  // namespace olb::os
