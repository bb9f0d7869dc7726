#include "util/interrupt.h"

#include <atomic>
#include <csignal>

namespace olb::util {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
WaitHook g_hook;
bool g_in_hook = false;

extern "C" void on_sigint(int) {
    g_interrupted = 1;
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() {
    return g_interrupted != 0;
}
void request_interrupt() {
    g_interrupted = 1;
}
void clear_interrupt() {
    g_interrupted = 0;
}

void throw_if_interrupted() {
    if (g_interrupted) {
        throw Interrupted();
    }
}

void poll() {
    if (g_hook && !g_in_hook) {
        g_in_hook = true;
        try {
            g_hook();
        } catch (...) {
            g_in_hook = false;
            throw;
        }
        g_in_hook = false;
    }
    throw_if_interrupted();
}

WaitHook set_wait_hook(WaitHook hook) {
    WaitHook previous = std::move(g_hook);
    g_hook = std::move(hook);
    return previous;
}

}  // namespace olb::util
