#pragma once
// A wait on a condition variable that still sees Ctrl+C: it sleeps in
// slices and looks at the interrupt flag (and the thread's stop flag, see
// StopScope) between them, so no thread blocks past an interrupt, and it
// gives up once its caller's deadline has passed.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/interrupt.h"

namespace olb::util {

// How long a polled wait sleeps between two looks at the interrupt flag.
inline constexpr std::chrono::milliseconds WAIT_SLICE{100};

// Waits, with `lock` held on entry and on return, until `ready()` is true
// (returns true) or `expired()` is (returns false); both are called with
// the lock held. Throws Interrupted (the lock still released by its owner)
// once the flag is set and `ready()` is still false.
template <typename Ready, typename Expired>
bool polled_wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready,
                 Expired expired) {
    while (!ready()) {
        throw_if_interrupted();
        if (expired()) {
            return false;
        }
        changed.wait_for(lock, WAIT_SLICE);
    }
    return true;
}

}  // namespace olb::util
