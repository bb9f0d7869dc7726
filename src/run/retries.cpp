/*
 * Repeats a call while its failures look temporary. with_retries runs the call, transient_failure
 * decides from the exception whether another attempt makes sense, RetryPolicy::wait_before sets
 * the pause and interruptible_wait sleeps it. Errors that are final, or that outlast the retries,
 * are rethrown unchanged, so callers can still tell their types apart.
 */
#include "run/retries.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "backends/service_error.h"
#include "net/http_client.h"
#include "util/interrupt.h"

namespace olb::run {
namespace {

constexpr std::chrono::milliseconds WAIT_SLICE{50};

// A status without a phrase here is final: 401 or 404, for example, ends the call at the first
// attempt.
std::optional<std::string_view> transient_status_phrase(long status) {
    switch (status) {
        case 408:
            return "Request Timeout";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 529:
            return "Overloaded";
        default:
            return std::nullopt;
    }
}

// Sleeps `duration` in short slices, so Ctrl+C or a stop ends it at once.
void interruptible_wait(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (true) {
        // Polled before the time check, so even a wait of zero notices a stop.
        util::poll();
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        // The last slice is cut to what is left: 120 ms is slept as 50, 50 and about 20. The
        // explicit type is needed because the two durations have different units.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, WAIT_SLICE));
    }
}

double next_jitter() {
    // One generator per thread needs no lock, and separate seeds keep workers from retrying in
    // step.
    thread_local std::mt19937 random{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

}  // namespace

std::optional<TransientFailure> transient_failure(const std::exception& error) {
    if (const auto* service = dynamic_cast<const backends::ServiceError*>(&error)) {
        const auto phrase = transient_status_phrase(service->status());
        if (!phrase) {
            return std::nullopt;
        }
        return TransientFailure{std::to_string(service->status()) + " " + std::string(*phrase),
                                service->retry_after(), service->status() == 429};
    }
    // Local servers turn a refused connection into their own final error,
    // so a ConnectError here comes from a cloud service.
    if (dynamic_cast<const net::TimeoutError*>(&error) != nullptr ||
        dynamic_cast<const net::ConnectError*>(&error) != nullptr ||
        dynamic_cast<const net::DroppedError*>(&error) != nullptr) {
        return TransientFailure{error.what(), std::nullopt, false};
    }
    return std::nullopt;
}

std::chrono::milliseconds RetryPolicy::wait_before(
    int retry, std::optional<std::chrono::milliseconds> requested, double jitter) const {
    // A wait the service asked for is used without jitter, but a negative one becomes 0 and a long
    // one is cut to longest_wait.
    if (requested) {
        return std::clamp(*requested, std::chrono::milliseconds(0), longest_wait);
    }
    // The jitter scales the doubled wait by 0.75 to 1.25: with a first wait of 1000 ms, retry 2
    // gives 3000 to 5000 ms. The exponent is capped and the limit applied before the conversion,
    // so a high retry number cannot overflow the integer.
    const double doubled = static_cast<double>(first_wait.count()) *
                           std::pow(2.0, std::min(retry, 30)) * (0.75 + 0.5 * jitter);
    const double longest = static_cast<double>(longest_wait.count());
    return std::chrono::milliseconds(static_cast<long long>(std::min(doubled, longest)));
}

void with_retries(const RetryPolicy& policy, const RetryObserver& observer,
                  const std::function<void()>& call) {
    for (int retry = 0;; ++retry) {
        try {
            call();
            return;
        } catch (const std::exception& error) {
            // A backend that wrapped the interrupt in its own error.
            util::throw_if_interrupted();
            const std::optional<TransientFailure> failure = transient_failure(error);
            if (!failure) {
                throw;
            }
            // Reported before the retry limit is checked, so a 429 on the last attempt is seen
            // too.
            if (failure->rate_limited && observer.rate_limited) {
                observer.rate_limited();
            }
            // The count starts at 0 and excludes the first attempt: 3 retries allow 4 calls, and 0
            // allows one.
            if (retry >= policy.retries) {
                throw;
            }
            const auto wait = policy.wait_before(retry, failure->requested_wait, next_jitter());
            if (observer.retrying) {
                observer.retrying(wait, failure->reason);
            }
            interruptible_wait(wait);
        }
    }
}

}  // namespace olb::run
