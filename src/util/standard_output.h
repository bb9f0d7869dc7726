#pragma once
// Standard output of the whole process. Once `use_checked_standard_output`
// has run, `std::cout` writes through a buffer of this module straight to
// file descriptor 1, and the first write that fails is remembered with its
// reason, so a front end can tell a reader that went away (a closed pipe,
// as with `| head`) from a device or a disk that refuses the bytes.
//
// Thread-safe: the buffer is locked around every write.
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace olb::util {

// A write to standard output that failed: "Cannot write standard output:
// {reason}".
class StandardOutputError : public std::runtime_error {
  public:
    explicit StandardOutputError(std::error_code error);
    // The reader went away (EPIPE): there is no one left to tell.
    bool closed_pipe() const;

  private:
    std::error_code error_;
};

// Puts the checked buffer under std::cout and lets a write to a closed pipe
// fail with EPIPE instead of ending the process by SIGPIPE (a handler, not
// SIG_IGN, so the programs the process starts get the default again).
// Called once by `main`, before anything is printed.
void use_checked_standard_output();

// Flushes standard output. Throws util::Interrupted when a write was cut
// short by Ctrl+C, and StandardOutputError when a write failed, now or
// earlier.
void check_standard_output();

// Writes `data` to standard output and checks it as above.
void write_standard_output(std::string_view data);

}  // namespace olb::util
