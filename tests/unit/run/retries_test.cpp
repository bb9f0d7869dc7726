// Which failures are tried again, how long each wait is, and the retry
// loop: successes after failures, final failures, and Ctrl+C in a wait.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "backends/service_error.h"
#include "net/http_client.h"
#include "run/retries.h"
#include "util/interrupt.h"

namespace olb::run {
namespace {

using std::chrono::milliseconds;

// Checks three parts of the retry code: transient_failure, which sorts exceptions,
// RetryPolicy::wait_before, which computes a wait, and with_retries, the loop that uses both. The
// sorting is table-driven through classify, and the wait tests pass the jitter as a fixed number,
// so no randomness enters. The loop tests pass lambdas that count their calls and throw errors
// built by service_error, while an observer records what the loop reports. Their waits are 1 ms
// long or are interrupted, so the tests stay fast. The interrupt request lives outside the tests,
// so the last one clears it before and after use.
backends::ServiceError service_error(long status, net::Headers headers = {}) {
    net::Response response;
    response.status = status;
    response.headers = std::move(headers);
    return backends::ServiceError("API error (" + std::to_string(status) + ")", response);
}

// The reason doubles as the expected decision: when it is nullopt, classification must give
// nothing and rate_limited is not compared.
struct TransientCase {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> reason;  // nullopt: final
    bool rate_limited = false;
};

// Rethrowing restores the original dynamic type, which transient_failure needs to tell the error
// classes apart. The pointer must not be null, and an exception not derived from std::exception
// would escape.
std::optional<TransientFailure> classify(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return transient_failure(e);
    }
}

// A local server's refused connection, wrapped the way its backend does.
std::exception_ptr local_server_refused() {
    try {
        try {
            throw net::ConnectError("Connection refused");
        } catch (const net::ConnectError&) {
            // Must run inside the handler, since it stores the exception being handled as the
            // nested one. The outer type is a plain runtime_error, which is why the table expects
            // this refusal to be final while a bare ConnectError is retried.
            std::throw_with_nested(std::runtime_error("Could not connect to LM Studio"));
        }
    } catch (...) {
        return std::current_exception();
    }
}

TEST(TransientFailure, TellsPassingFailuresFromFinalOnes) {
    const TransientCase cases[] = {
        {"408", std::make_exception_ptr(service_error(408)), "408 Request Timeout"},
        {"429", std::make_exception_ptr(service_error(429)), "429 Too Many Requests", true},
        {"500", std::make_exception_ptr(service_error(500)), "500 Internal Server Error"},
        {"502", std::make_exception_ptr(service_error(502)), "502 Bad Gateway"},
        {"503", std::make_exception_ptr(service_error(503)), "503 Service Unavailable"},
        {"504", std::make_exception_ptr(service_error(504)), "504 Gateway Timeout"},
        {"529", std::make_exception_ptr(service_error(529)), "529 Overloaded"},
        {"time-out", std::make_exception_ptr(net::TimeoutError("Timed out")), "Timed out"},
        {"cloud refused", std::make_exception_ptr(net::ConnectError("refused")), "refused"},
        {"dropped", std::make_exception_ptr(net::DroppedError("Empty reply")), "Empty reply"},
        {"400", std::make_exception_ptr(service_error(400)), std::nullopt},
        {"401 wrong key", std::make_exception_ptr(service_error(401)), std::nullopt},
        {"404 wrong model", std::make_exception_ptr(service_error(404)), std::nullopt},
        {"501", std::make_exception_ptr(service_error(501)), std::nullopt},
        {"TLS failure", std::make_exception_ptr(net::TransportError("certificate")), std::nullopt},
        {"unreadable answer", std::make_exception_ptr(std::runtime_error("unexpected answer")),
         std::nullopt},
        {"local server not running", local_server_refused(), std::nullopt},
    };
    // A 5xx status alone does not make a failure transient: 501 is final, while 500, 502, 503, 504
    // and 529 are tried again.
    for (const TransientCase& c : cases) {
        const std::optional<TransientFailure> failure = classify(c.error);
        // An assertion that ends the test, because the comparison below dereferences c.reason and
        // that needs both sides to be set.
        ASSERT_EQ(failure.has_value(), c.reason.has_value()) << c.name;
        if (failure) {
            EXPECT_EQ(failure->reason, *c.reason) << c.name;
            EXPECT_EQ(failure->rate_limited, c.rate_limited) << c.name;
        }
    }
    const auto asked =
        classify(std::make_exception_ptr(service_error(503, {{"retry-after-ms", "1500"}})));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->requested_wait, milliseconds(1500));
}

TEST(RetryPolicy, WaitsDoubleWithJitterAndStayUnderTheCap) {
    const RetryPolicy policy;  // 1 s first, 60 s at most
    // Jitter spreads each wait over ±25 % of its doubled base.
    EXPECT_EQ(policy.wait_before(0, std::nullopt, 0.5), milliseconds(1000));
    // Jitter 0.5 is the neutral middle; 0.0 is the low end, 1000 × 0.75 = 750.
    EXPECT_EQ(policy.wait_before(0, std::nullopt, 0.0), milliseconds(750));
    EXPECT_EQ(policy.wait_before(1, std::nullopt, 0.5), milliseconds(2000));
    // The index counts from 0, so index 3 gives 1000 × 2^3 = 8000.
    EXPECT_EQ(policy.wait_before(3, std::nullopt, 0.5), milliseconds(8000));
    // 1000 × 2^6 = 64000 is above the cap.
    EXPECT_EQ(policy.wait_before(6, std::nullopt, 0.5), milliseconds(60000));
    // 2^1000 fits no integer type, so a huge index has to end at the cap instead of wrapping, and
    // upward jitter may not lift the result over it.
    EXPECT_EQ(policy.wait_before(1000, std::nullopt, 0.99), milliseconds(60000));
    // What the service asked for replaces the computed wait, capped.
    EXPECT_EQ(policy.wait_before(0, milliseconds(4500), 0.5), milliseconds(4500));
    EXPECT_EQ(policy.wait_before(0, milliseconds(100000000), 0.5), milliseconds(60000));
    // A requested zero is a real value, not an absent one: without it, index 5 would give 32000.
    EXPECT_EQ(policy.wait_before(5, milliseconds(0), 0.5), milliseconds(0));

    // Three retries, 10 ms first, 25 ms at most: index 2 would give 40, and the requested 30 is
    // capped as well.
    const RetryPolicy small{3, milliseconds(10), milliseconds(25)};
    EXPECT_EQ(small.wait_before(2, std::nullopt, 0.5), milliseconds(25));
    EXPECT_EQ(small.wait_before(0, milliseconds(30), 0.5), milliseconds(25));
}

// Records what the loop reports.
struct Seen {
    int rate_limited = 0;
    std::vector<std::string> retries;

    // The callbacks hold a pointer to this object, so it must stay in place for as long as the
    // observer is used.
    RetryObserver observer() {
        return {[this] { ++rate_limited; },
                [this](milliseconds, const std::string& reason) { retries.push_back(reason); }};
    }
};

TEST(WithRetries, TriesAgainUntilTheCallSucceedsOrRetriesRunOut) {
    const RetryPolicy policy{2, milliseconds(1), milliseconds(1)};
    {
        Seen seen;
        int calls = 0;
        with_retries(policy, seen.observer(), [&] {
            // Calls 1 and 2 throw and call 3 returns, which makes two rate-limit reports and two
            // retries.
            if (++calls < 3) {
                throw service_error(429);
            }
        });
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(seen.rate_limited, 2);
        EXPECT_EQ(seen.retries,
                  (std::vector<std::string>{"429 Too Many Requests", "429 Too Many Requests"}));
    }
    {
        Seen seen;
        int calls = 0;
        EXPECT_THROW(with_retries(policy, seen.observer(),
                                  [&] {
                                      ++calls;
                                      throw service_error(503);
                                  }),
                     backends::ServiceError);
        EXPECT_EQ(calls, 3);  // the first attempt and two retries
        // The third failure is thrown on to the caller without a retry report, as no wait follows
        // it.
        EXPECT_EQ(seen.retries.size(), 2u);
    }
    {
        Seen seen;
        int calls = 0;
        EXPECT_THROW(with_retries(policy, seen.observer(),
                                  [&] {
                                      ++calls;
                                      throw service_error(401);
                                  }),
                     backends::ServiceError);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(seen.retries.empty());
    }
    {
        // Without retries a 429 still reaches the observer.
        Seen seen;
        // The default policy allows no retry. The rate-limit report therefore depends on the
        // failure itself and not on whether another attempt follows.
        EXPECT_THROW(with_retries({}, seen.observer(), [] { throw service_error(429); }),
                     backends::ServiceError);
        EXPECT_EQ(seen.rate_limited, 1);
        EXPECT_TRUE(seen.retries.empty());
    }
}

TEST(WithRetries, CtrlCDuringAWaitStopsAtOnce) {
    util::clear_interrupt();
    // A wait of a minute: the test ends only if the interrupt cuts it short.
    const RetryPolicy policy{3, milliseconds(60000), milliseconds(60000)};
    RetryObserver observer;
    // The loop reports a retry before it waits, so the interrupt is already pending when the wait
    // begins.
    observer.retrying = [](milliseconds, const std::string&) { util::request_interrupt(); };
    int calls = 0;
    EXPECT_THROW(with_retries(policy, observer,
                              [&] {
                                  ++calls;
                                  throw service_error(503);
                              }),
                 util::Interrupted);
    // Interrupted replaces the 503 as the outcome, and no second attempt is made.
    EXPECT_EQ(calls, 1);
    // Without this the leftover request would end the next wait too, and the stop flag would prove
    // nothing.
    util::clear_interrupt();

    // The thread's stop flag ends a wait the same way.
    std::atomic<bool> stop{false};
    // Declared after the flag, so that the scope is destroyed first and never refers to a dead
    // flag.
    const util::StopScope scope(stop);
    observer.retrying = [&stop](milliseconds, const std::string&) { stop = true; };
    EXPECT_THROW(with_retries(policy, observer, [] { throw service_error(503); }),
                 util::Interrupted);
}

}  // namespace
}  // namespace olb::run
