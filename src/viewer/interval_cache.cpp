/*
 * Answers from the kept entry when the run's start and completion both match, and otherwise
 * computes the interval and overwrites the entry.
 */
#include "viewer/interval_cache.h"

#include "present/run_json.h"

namespace olb::viewer {

std::optional<scoring::Interval> IntervalCache::interval(
    const store::TestRun& run, const std::function<scoring::TierTallies()>& tallies) {
    if (!run.completed_at) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(run.id);
        if (found != entries_.end() && found->second.started_at == run.started_at &&
            found->second.completed_at == *run.completed_at) {
            return found->second.interval;
        }
    }
    // Runs unlocked, so two threads may both compute the same interval; the later one simply
    // stores it again.
    auto interval = present::run_interval(run, tallies());
    std::lock_guard lock(mutex_);
    entries_[run.id] = {run.started_at, *run.completed_at, interval};
    return interval;
}

}  // namespace olb::viewer
