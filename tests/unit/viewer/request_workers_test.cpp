// The viewer's request threads: every piece of work runs, never more at
// once than the bound, and wait_idle returns only when all of it is done,
// also when pieces throw and when no thread can be started.
#include "viewer/request_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "util/interrupt.h"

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

// Work that throws each kind of thing a request might let out.
std::vector<std::function<void()>> throwing_work() {
    return {
        [] { throw std::runtime_error("a failed request"); },
        [] { throw util::Interrupted(); },
        [] { throw 42; },
    };
}

TEST(RequestWorkers, WorkThatThrowsEndsNeitherItsThreadNorTheWaits) {
    std::atomic<int> done{0};
    {
        RequestWorkers workers(2);
        for (int round = 0; round < 3; ++round) {
            for (auto& work : throwing_work()) {
                workers.run(work);
                workers.run([&] { ++done; });
            }
        }
        workers.wait_idle();
        EXPECT_EQ(done, 9);
        workers.run([&] { ++done; });
    }  // the destructor waits for it and ends the threads
    EXPECT_EQ(done, 10);
}

TEST(RequestWorkers, WithoutAnyThreadWorkRunsOnTheCallerEvenWhenItThrows) {
    int starts = 0;
    RequestWorkers workers(4, [&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const std::thread::id caller = std::this_thread::get_id();
    for (auto& work : throwing_work()) {
        EXPECT_NO_THROW(workers.run(work));
    }
    std::thread::id ran_on;
    workers.run([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, caller);
    EXPECT_EQ(starts, 4);
    workers.wait_idle();  // returns: nothing is left counted as unfinished
}

}  // namespace
}  // namespace olb::viewer
