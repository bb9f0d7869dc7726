#pragma once
// AdaptiveLimit: how many questions of a run may be in flight at once. It
// starts at the most the user allowed; a rate-limit answer (429) halves it
// (never below 1), and every `GROWTH_STREAK` successful questions in a row
// raise it by one again (never above the most), so a run that starts too
// wide settles at what the service allows.
//
// The 429 answers of requests started before the last halving do not halve
// it again: one busy moment of the service halves it once, not once per
// request that was in flight. Thread-safe; never throws.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace olb::run {

class AdaptiveLimit {
  public:
    static constexpr int GROWTH_STREAK = 10;

    // A question allowed to start; names the limit it started under.
    struct Slot {
        std::uint64_t generation = 0;
    };

    explicit AdaptiveLimit(int most);

    // Waits until fewer questions are in flight than the limit allows and
    // takes a slot; nullopt once closed.
    std::optional<Slot> acquire();
    // The question of a slot has ended (its answer stored or given up).
    void release();
    // A request of the slot's question was answered 429.
    void rate_limited(const Slot& slot);
    // A question ended: successfully (no failure, no 429) or not.
    void question_ended(bool succeeded);
    // Wakes every waiting `acquire` and makes it return nullopt.
    void close();

    int limit() const;
    int in_flight() const;

  private:
    const int most_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int limit_;
    int in_flight_ = 0;
    int successes_ = 0;
    std::uint64_t generation_ = 0;
    bool closed_ = false;
};

}  // namespace olb::run
