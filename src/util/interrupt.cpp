#include "util/interrupt.h"

#include <atomic>
#include <csignal>

namespace olb::util {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
thread_local WaitHook g_hook;
thread_local bool g_in_hook = false;
thread_local const std::atomic<bool>* g_stop = nullptr;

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
    if (g_interrupted || (g_stop != nullptr && g_stop->load(std::memory_order_relaxed))) {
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

StopScope::StopScope(const std::atomic<bool>& stop) : previous_(g_stop) {
    g_stop = &stop;
}

StopScope::~StopScope() {
    g_stop = previous_;
}

}  // namespace olb::util
