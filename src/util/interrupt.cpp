/*
 * Joins one process-wide flag with a hook and a stop flag kept per thread, so a wait ends once
 * either flag is set.
 */
#include "util/interrupt.h"

#include <atomic>

#include "os/interrupt.h"

namespace olb::util {
namespace {

// Set by the interrupt handler and read by every thread's waits: a
// lock-free atomic is both signal-safe and free of data races.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
thread_local WaitHook g_hook;
thread_local bool g_in_hook = false;
thread_local const std::atomic<bool>* g_stop = nullptr;

}  // namespace

void install_interrupt_handler() {
    os::set_interrupt_flag(g_interrupted);
}

bool interrupt_requested() {
    return g_interrupted.load(std::memory_order_relaxed);
}
void request_interrupt() {
    g_interrupted.store(true, std::memory_order_relaxed);
}
void clear_interrupt() {
    g_interrupted.store(false, std::memory_order_relaxed);
}

void throw_if_interrupted() {
    if (g_interrupted.load(std::memory_order_relaxed) ||
        (g_stop != nullptr && g_stop->load(std::memory_order_relaxed))) {
        throw Interrupted();
    }
}

void poll() {
    // A hook that itself reaches poll() skips this block instead of recursing, but still checks
    // the flags below.
    if (g_hook && !g_in_hook) {
        g_in_hook = true;
        try {
            g_hook();
        } catch (...) {
            // Without this reset, a hook that throws would leave the guard set and never run again
            // on this thread.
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
    // Puts back the enclosing scope's flag, or null for the outermost, so nested scopes must end
    // in reverse order on their own thread.
    g_stop = previous_;
}

}  // namespace olb::util
