/*
 * Formats a process id as a fixed-width line, parses it back and polls until one appears, with 0
 * standing for no id throughout.
 */
#include "os/lock_holder.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace olb::os::lock_holder {

std::string line(ProcessId pid) {
    std::string text = std::to_string(pid);
    // Id 4120 gets 15 spaces before its four digits; the newline makes it 20 characters.
    text.insert(0, WIDTH - 1 - text.size(), ' ');
    text += '\n';
    return text;
}

ProcessId parse(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') {
        ++begin;
    }
    ProcessId pid = 0;
    const auto [rest, error] = std::from_chars(begin, end, pid);
    // Zero and negative numbers count as no id.
    return error == std::errc() && pid > 0 ? pid : 0;
}

ProcessId wait_for(const std::function<std::string()>& read) {
    for (int i = 0; i < 100; ++i) {
        if (const ProcessId pid = parse(read())) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace olb::os::lock_holder
