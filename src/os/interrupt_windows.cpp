#if defined(_WIN32)
#include <windows.h>

#include "os/interrupt.h"

namespace olb::os {
namespace {

std::atomic<bool>* g_flag = nullptr;

// Runs on a thread of its own: sets the flag and lets the process go on;
// the program's waits see the flag and end the command.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (g_flag != nullptr) {
            g_flag->store(true, std::memory_order_relaxed);
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void set_interrupt_flag(std::atomic<bool>& flag) {
    g_flag = &flag;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void fail_writes_to_closed_pipes() {
    // Windows has no SIGPIPE: a write to a closed pipe fails already.
}

}  // namespace olb::os
#endif
