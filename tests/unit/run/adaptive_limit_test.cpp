// The number of questions in flight: halved on a rate limit, once per busy
// moment, grown back after a streak of successes, and released waiters.
#include <gtest/gtest.h>

#include <thread>

#include "run/adaptive_limit.h"

namespace olb::run {
namespace {

TEST(AdaptiveLimit, HalvesOnceARateLimitIsSeenAndGrowsBackSlowly) {
    AdaptiveLimit limit(16);
    std::vector<AdaptiveLimit::Slot> slots;
    for (int i = 0; i < 16; ++i) {
        slots.push_back(*limit.acquire());
    }
    // Every request in flight was answered 429: one halving, not sixteen.
    for (const auto& slot : slots) {
        limit.rate_limited(slot);
    }
    EXPECT_EQ(limit.limit(), 8);
    // A request started under the new limit halves it again.
    for (const auto& slot : slots) {
        (void)slot;
        limit.release();
    }
    limit.rate_limited(*limit.acquire());
    EXPECT_EQ(limit.limit(), 4);
    limit.release();

    // Never below one.
    for (int i = 0; i < 5; ++i) {
        const auto slot = *limit.acquire();
        limit.rate_limited(slot);
        limit.release();
    }
    EXPECT_EQ(limit.limit(), 1);

    // One more after every ten successes in a row; a failure starts over.
    for (int i = 0; i < 9; ++i) {
        limit.question_ended(true);
    }
    limit.question_ended(false);
    EXPECT_EQ(limit.limit(), 1);
    for (int i = 0; i < 10; ++i) {
        limit.question_ended(true);
    }
    EXPECT_EQ(limit.limit(), 2);
    // Never above the most the user allowed.
    for (int i = 0; i < 1000; ++i) {
        limit.question_ended(true);
    }
    EXPECT_EQ(limit.limit(), 16);
}

TEST(AdaptiveLimit, AWaiterGetsASlotWhenOneIsReleasedOrNothingWhenClosed) {
    AdaptiveLimit limit(1);
    ASSERT_TRUE(limit.acquire().has_value());
    std::optional<AdaptiveLimit::Slot> second;
    std::thread waiter([&] { second = limit.acquire(); });
    limit.release();
    waiter.join();
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(limit.in_flight(), 1);

    std::optional<AdaptiveLimit::Slot> third{AdaptiveLimit::Slot{}};
    std::thread closed([&] { third = limit.acquire(); });
    limit.close();
    closed.join();
    EXPECT_FALSE(third.has_value());
}

}  // namespace
}  // namespace olb::run
