// The user-info lookup with the platform request and the clock replaced by
// the test's: a failure is remembered for its key for a while, one lookup
// at a time serves every load that needs it, and nothing a lookup throws or
// a waiter meets (Ctrl+C, a lookup that takes too long) leaves a load
// waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/interrupt.h"
#include "viewer/user_access.h"
#include "viewer/viewer_state.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using nlohmann::ordered_json;
using Answer = std::function<std::optional<ordered_json>()>;

const ordered_json ADMIN = {{"role", "admin"}, {"is_admin", true}};

class UserInfoLookupTest : public testing::ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        write_config("key-1", "http://127.0.0.1:9");
        ViewerState& state = viewer_state();
        const std::lock_guard lock(state.mutex);
        state.now = [this] { return read_clock(); };
        state.fetch_user_info = [this](const std::string& key, const std::optional<std::string>&) {
            return fetch(key);
        };
    }
    void TearDown() override {
        release();
        util::clear_interrupt();
        ViewerTest::TearDown();
    }

    // What the platform gives from now on; `hold` keeps each request
    // waiting until `release`.
    void platform_gives(Answer answer, bool hold = false) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
        held_ = hold;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::size_t requests() {
        const std::lock_guard lock(mutex_);
        return keys_.size();
    }
    // Waits (bounded) until the platform has been asked `count` times.
    bool asked(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return keys_.size() >= count; });
    }
    void advance(std::chrono::steady_clock::duration by) {
        const std::lock_guard lock(mutex_);
        now_ += by;
    }

    // A load on a thread of its own.
    std::future<ordered_json> load_async(bool force = false) {
        return std::async(std::launch::async, [this, force] {
            {
                const std::lock_guard lock(mutex_);
                loaders_.insert(std::this_thread::get_id());
            }
            return load_user_info(force);
        });
    }
    // Waits (bounded) until `count` loads of load_async started since the
    // last `new_round` wait for the lookup under way: a load reads the clock
    // for its deadline, under the state's lock, just before it waits.
    bool waiting(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return clock_readers_.size() >= count; });
    }

    void new_round() {
        const std::lock_guard lock(mutex_);
        loaders_.clear();
        clock_readers_.clear();
    }

  private:
    std::chrono::steady_clock::time_point read_clock() {
        const std::lock_guard lock(mutex_);
        if (loaders_.count(std::this_thread::get_id()) != 0) {
            clock_readers_.insert(std::this_thread::get_id());
            changed_.notify_all();
        }
        return now_;
    }
    std::optional<ordered_json> fetch(const std::string& key) {
        std::unique_lock lock(mutex_);
        keys_.push_back(key);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; });
        const Answer answer = answer_;
        lock.unlock();
        return answer();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Answer answer_ = [] { return ADMIN; };
    bool held_ = false;
    std::vector<std::string> keys_;
    std::chrono::steady_clock::time_point now_;
    std::set<std::thread::id> loaders_;
    std::set<std::thread::id> clock_readers_;
};

Answer nothing() {
    return [] { return std::nullopt; };
}

TEST_F(UserInfoLookupTest, AFailureIsRememberedForItsKeyForAWhile) {
    platform_gives(nothing());
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 1u);
    advance(FAILED_LOOKUP_MEMORY - std::chrono::seconds(1));
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 1u) << "remembered";

    advance(std::chrono::seconds(1));
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 2u) << "forgotten after its time";

    write_config("key-2", "http://127.0.0.1:9");
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 3u) << "a changed key asks at once";
    EXPECT_EQ(load_user_info(true), default_user_info());
    EXPECT_EQ(requests(), 4u) << "a forced refresh asks at once";

    platform_gives([] { return ADMIN; });
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 4u);
    advance(FAILED_LOOKUP_MEMORY);
    EXPECT_EQ(load_user_info(false), ADMIN);
    EXPECT_EQ(load_user_info(false), ADMIN);
    EXPECT_EQ(requests(), 5u) << "a success is kept";
}

TEST_F(UserInfoLookupTest, LoadsDuringALookupShareItsFailure) {
    platform_gives(nothing(), true);
    std::vector<std::future<ordered_json>> loads;
    loads.push_back(load_async());
    ASSERT_TRUE(asked(1));
    for (int i = 0; i < 3; ++i) {
        loads.push_back(load_async());
    }
    ASSERT_TRUE(waiting(3));
    release();
    for (auto& load : loads) {
        EXPECT_EQ(load.get(), default_user_info());
    }
    EXPECT_EQ(load_user_info(false), default_user_info());
    EXPECT_EQ(requests(), 1u);
}

// A lookup that throws what it cannot take for a failed answer (Ctrl+C in
// the request, anything else) passes it on, and still ends: its waiters
// get the default, and the next load asks again.
TEST_F(UserInfoLookupTest, ALookupThatThrowsStillReleasesItsWaiters) {
    struct Case {
        const char* name;
        Answer answer;
    };
    const Case cases[] = {
        {"Ctrl+C", []() -> std::optional<ordered_json> { throw util::Interrupted(); }},
        {"anything else", []() -> std::optional<ordered_json> { throw 42; }},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        new_round();
        platform_gives(c.answer, true);
        auto throwing = load_async();
        ASSERT_TRUE(asked(++expected)) << c.name;
        auto waiter = load_async();
        ASSERT_TRUE(waiting(1)) << c.name;
        release();
        EXPECT_ANY_THROW(throwing.get()) << c.name;
        EXPECT_EQ(waiter.get(), default_user_info()) << c.name;
        {
            ViewerState& state = viewer_state();
            const std::lock_guard lock(state.mutex);
            EXPECT_EQ(state.lookup, nullptr) << c.name;
        }
    }
    platform_gives([] { return ADMIN; });
    EXPECT_EQ(load_user_info(false), ADMIN);
    EXPECT_EQ(requests(), expected + 1);
}

TEST_F(UserInfoLookupTest, AWaitEndsOnCtrlCOrAfterItsLimit) {
    struct Case {
        const char* name;
        bool interrupt;
    };
    const Case cases[] = {{"Ctrl+C", true}, {"limit", false}};
    std::size_t expected = 0;
    for (const Case& c : cases) {
        new_round();
        write_config(std::string("key for ") + c.name, "http://127.0.0.1:9");
        platform_gives([] { return ADMIN; }, true);
        auto lookup = load_async();
        ASSERT_TRUE(asked(++expected)) << c.name;
        auto waiter = load_async();
        ASSERT_TRUE(waiting(1)) << c.name;
        if (c.interrupt) {
            util::request_interrupt();
            EXPECT_THROW(waiter.get(), util::Interrupted) << c.name;
            util::clear_interrupt();
        } else {
            advance(LOOKUP_WAIT_LIMIT);
            EXPECT_EQ(waiter.get(), default_user_info()) << c.name;
        }
        EXPECT_EQ(requests(), expected) << c.name << ": the lookup goes on alone";
        release();
        EXPECT_EQ(lookup.get(), ADMIN) << c.name;
    }
}

}  // namespace
}  // namespace olb::viewer
