#pragma once
// Trying a failed model or judge call again. A failure is transient when
// the service may well answer the same request a moment later: status 408,
// 429, 500, 502, 503, 504 or 529 (overloaded), a time-out, a refused
// connection to a cloud service or a connection dropped mid-answer. Any
// other failure (a wrong key or model name, an unreadable answer, a local
// server that is not running) is final at once.
//
// The waits grow exponentially with jitter (about `first_wait`, doubling);
// a wait the service asked for (Retry-After, retry-after-ms) replaces the
// computed one; every wait is at most `longest_wait`.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace olb::run {

struct TransientFailure {
    std::string reason;  // "429 Too Many Requests", or the transport failure's text
    std::optional<std::chrono::milliseconds> requested_wait;  // what the service asked for
    bool rate_limited = false;                                // status 429
};

// The failure as a transient one, or nullopt when trying again is useless.
std::optional<TransientFailure> transient_failure(const std::exception& error);

struct RetryPolicy {
    int retries = 0;  // further attempts after the first
    std::chrono::milliseconds first_wait{1000};
    std::chrono::milliseconds longest_wait{60000};

    // The wait before retry number `retry` (0 for the first), given what the
    // service asked for; `jitter` in [0, 1) spreads computed waits by ±25 %.
    std::chrono::milliseconds wait_before(int retry,
                                          std::optional<std::chrono::milliseconds> requested,
                                          double jitter) const;
};

// Told about every transient failure of a call, retried or not.
struct RetryObserver {
    // A rate-limit answer (429) arrived.
    std::function<void()> rate_limited;
    // The call will be tried again after `wait`.
    std::function<void(std::chrono::milliseconds wait, const std::string& reason)> retrying;
};

// Runs `call`; while it fails transiently and retries are left, waits and
// runs it again. Rethrows the last failure. The waits end at once on Ctrl+C
// or the thread's stop flag (util::Interrupted); so does any
// util::Interrupted from `call`.
void with_retries(const RetryPolicy& policy, const RetryObserver& observer,
                  const std::function<void()>& call);

}  // namespace olb::run
