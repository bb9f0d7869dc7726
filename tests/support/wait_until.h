#pragma once
// Waiting in a test for an event that another thread or process brings
// about: a line in a file, a text on a screen, a count reached. The
// condition is checked every `interval` until it holds. The limit is far
// beyond what the event needs on a loaded machine: it only ends a wait
// whose event never comes, so that the test fails instead of hanging.
// Nothing here waits for a fixed time.
#include <chrono>
#include <thread>

namespace olb::support {

inline constexpr std::chrono::milliseconds WAIT_LIMIT = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds POLL_INTERVAL = std::chrono::milliseconds(10);

// True as soon as `condition()` holds; false when it still does not after
// `limit`.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = WAIT_LIMIT,
                std::chrono::milliseconds interval = POLL_INTERVAL) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace olb::support
