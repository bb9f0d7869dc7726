#if !defined(_WIN32)
#include <signal.h>

#include "os/interrupt.h"

namespace olb::os {
namespace {

std::atomic<bool>* g_flag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) {
    if (g_flag != nullptr) {
        g_flag->store(true, std::memory_order_relaxed);
    }
}

extern "C" void on_broken_pipe(int) {
    // Nothing to do: the write that raised it fails with EPIPE.
}

}  // namespace

void set_interrupt_flag(std::atomic<bool>& flag) {
    g_flag = &flag;
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &action, nullptr);
}

void fail_writes_to_closed_pipes() {
    // A handler, not SIG_IGN, so the programs the process starts get the
    // default again.
    struct sigaction action {};
    action.sa_handler = on_broken_pipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace olb::os
#endif
