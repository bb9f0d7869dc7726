#pragma once
// Ctrl+C and broken pipes, the process-wide signals the program handles.
#include <atomic>

namespace olb::os {

// From now on Ctrl+C (SIGINT; on Windows also Ctrl+Break and closing the
// console) sets `flag` and the process goes on; every wait polls the flag.
// On POSIX a blocked read or write then returns early (EINTR).
void set_interrupt_flag(std::atomic<bool>& flag);

// A write to a closed pipe fails (EPIPE) instead of ending the process;
// programs this process starts get the default again.
void fail_writes_to_closed_pipes();

}  // namespace olb::os
