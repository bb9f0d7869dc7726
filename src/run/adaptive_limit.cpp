/*
 * Gates question starts with one mutex and condition variable: acquire blocks until a slot is
 * free, release frees it, and the outcomes reported in between move the limit. Each slot carries
 * the generation it started under, which tells late 429 answers from fresh ones.
 */
#include "run/adaptive_limit.h"

#include <algorithm>

namespace olb::run {

AdaptiveLimit::AdaptiveLimit(int most) : most_(std::max(1, most)), limit_(most_) {}

std::optional<AdaptiveLimit::Slot> AdaptiveLimit::acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || in_flight_ < limit_; });
    if (closed_) {
        return std::nullopt;
    }
    ++in_flight_;
    return Slot{generation_};
}

void AdaptiveLimit::release() {
    {
        const std::lock_guard lock(mutex_);
        in_flight_ = std::max(0, in_flight_ - 1);
    }
    changed_.notify_all();
}

void AdaptiveLimit::rate_limited(const Slot& slot) {
    const std::lock_guard lock(mutex_);
    successes_ = 0;
    // A slot from an older generation breaks the success streak but leaves the limit alone: with 8
    // questions in flight at limit 8, the first 429 gives 4 and the other seven change nothing.
    if (slot.generation != generation_) {
        return;
    }
    limit_ = std::max(1, limit_ / 2);
    ++generation_;
}

void AdaptiveLimit::question_ended(bool succeeded) {
    {
        const std::lock_guard lock(mutex_);
        if (!succeeded) {
            successes_ = 0;
            return;
        }
        if (++successes_ < GROWTH_STREAK) {
            return;
        }
        successes_ = 0;
        if (limit_ >= most_) {
            return;
        }
        ++limit_;
    }
    changed_.notify_all();
}

void AdaptiveLimit::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

int AdaptiveLimit::limit() const {
    const std::lock_guard lock(mutex_);
    return limit_;
}

int AdaptiveLimit::in_flight() const {
    const std::lock_guard lock(mutex_);
    return in_flight_;
}

}  // namespace olb::run
