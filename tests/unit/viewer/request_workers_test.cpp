// The viewer's request threads: every piece of work runs, never more at
// once than the bound, and wait_idle returns only when all of it is done.
#include "viewer/request_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace olb::viewer {
namespace {

TEST(RequestWorkers, RunsEverythingWithAtMostTheBoundAtOnce) {
    constexpr int PIECES = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most_at_once = 0;
    bool released = false;
    std::atomic<int> done{0};

    RequestWorkers workers(3);
    for (int i = 0; i < PIECES; ++i) {
        workers.run([&] {
            std::unique_lock lock(mutex);
            ++running;
            most_at_once = std::max(most_at_once, running);
            changed.notify_all();
            // Held until the test has seen the pool full (bounded, so a
            // failing test ends).
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
            --running;
            ++done;
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 3; }));
        released = true;
    }
    changed.notify_all();
    workers.wait_idle();
    EXPECT_EQ(done, PIECES);
    EXPECT_EQ(most_at_once, 3);
}

TEST(RequestWorkers, WaitIdleWaitsForWorkQueuedAfterAnEarlierWait) {
    RequestWorkers workers(2);
    std::atomic<int> done{0};
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 5; ++i) {
            workers.run([&] { ++done; });
        }
        workers.wait_idle();
        EXPECT_EQ(done, round * 5);
    }
}

}  // namespace
}  // namespace olb::viewer
