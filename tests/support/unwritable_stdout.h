#pragma once
// Standard output that cannot be written, for the end-to-end tests of the
// commands that write to it: a full device (every write fails with ENOSPC)
// and a closed pipe (the reader went away before the program started, so
// a write fails with EPIPE). The program runs under bash with SIGPIPE at
// its default action, as a shell pipeline would start it, so a program that
// did not ignore SIGPIPE would be killed by it.
#include <string>
#include <vector>

#include "fakes/process.h"

namespace olb::support {

struct UnwritableStdout {
    const char* name;
    const char* shell;       // a bash line that runs the program ("$0") with its arguments
    std::string error_line;  // what the program says on standard error; "" when it ends quietly
};

inline const std::vector<UnwritableStdout>& unwritable_stdouts() {
    static const std::vector<UnwritableStdout> ways = {
        {"full device", "exec \"$0\" \"$@\" > /dev/full",
         "Error: Cannot write standard output: No space left on device\n"},
        {"closed pipe", "exec > >(:); wait $!; exec \"$0\" \"$@\"", ""},
    };
    return ways;
}

// Runs `program` with `args` and `options`, its standard output set up as
// `way` says.
inline fakes::ProcessResult run_with_unwritable_stdout(const UnwritableStdout& way,
                                                       const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const fakes::ProcessOptions& options) {
    std::vector<std::string> command = {"--default-signal=PIPE", "/bin/bash", "-c", way.shell,
                                        program};
    command.insert(command.end(), args.begin(), args.end());
    return fakes::run_process("/usr/bin/env", command, options);
}

}  // namespace olb::support
