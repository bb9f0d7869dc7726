#pragma once
// The holder's process id as a lock file (file_lock.h) holds it, on every
// system: right-aligned in a line of a fixed width, written in one write,
// so a reader sees the former holder's or the new one's.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "os/process.h"

namespace olb::os::lock_holder {

inline constexpr std::size_t WIDTH = 20;

// `pid` as the line the holder writes at the start of the file.
std::string line(ProcessId pid);

// The process id at the start of `text`; 0 when there is none.
ProcessId parse(std::string_view text);

// The holder writes its id right after taking the lock: `read` (the
// file's first WIDTH bytes) is called again while it names no process, for
// at most a second. 0 when it never does.
ProcessId wait_for(const std::function<std::string()>& read);

}  // namespace olb::os::lock_holder
