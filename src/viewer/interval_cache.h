#pragma once
// IntervalCache: the 95% intervals of the scores of complete runs, kept for
// the life of the server, so that listing runs reads no answers after the
// first time. A complete run's answers do not change: a run continued again
// is first made incomplete and completes with a new time, and a run of the
// same number in a database made afresh started at another time, so an
// entry is kept under the run's number, start and completion.
// Safe to use from several threads. Throws only what `tallies` throws.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "scoring/statistics.h"
#include "store/results_db.h"

namespace olb::viewer {

class IntervalCache {
  public:
    // present::run_interval of `run`; `tallies` reads the run's tallies when
    // the run is complete and not yet kept (called without the lock held).
    std::optional<scoring::Interval> interval(const store::TestRun& run,
                                              const std::function<scoring::TierTallies()>& tallies);

  private:
    struct Entry {
        std::string started_at;
        std::string completed_at;
        std::optional<scoring::Interval> interval;
    };
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Entry> entries_;
};

}  // namespace olb::viewer
