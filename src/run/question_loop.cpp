#include "run/question_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "run/adaptive_limit.h"
#include "scoring/tiers.h"
#include "util/interrupt.h"
#include "util/polled_wait.h"

namespace olb::run {
namespace {

// How often the loop redraws the progress and looks for Ctrl+C while no
// worker reports anything.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{50};

// While the answers waiting to be stored hold this much text, no worker
// starts another question: small answers never wait, and answers of
// megabytes do not pile up while they are stored one at a time.
constexpr std::size_t MAX_UNSTORED_BYTES = std::size_t{16} << 20;

struct OpenQuestion {
    const Question* question = nullptr;
    int tier = 0;
};

// What a worker reports to the loop.
struct Event {
    enum class Kind { Started, Print, Finished };
    Kind kind = Kind::Print;
    std::size_t index = 0;  // of the open question (Started, Finished)
    std::string markup;     // Print
    GradedAnswer answer;    // Finished
};

// What the workers posted since the loop last looked, and the first failure
// of a worker, which the loop raises after the events posted before it.
struct Posted {
    std::deque<Event> events;
    std::exception_ptr crash;
    std::size_t events_before_crash = 0;
};

// The text an answer holds, as its size in bytes.
std::size_t text_size(const store::NewResponse& response) {
    auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
    return response.response_text.size() + size(response.thought_process) +
           size(response.judge_reasoning);
}

class EventQueue {
  public:
    // Throws when the event cannot be queued (no memory).
    void post(Event event) {
        {
            const std::lock_guard lock(mutex_);
            if (event.kind == Event::Kind::Finished) {
                unstored_bytes_ += text_size(event.answer.response);
            }
            events_.push_back(std::move(event));
        }
        posted_.notify_one();
    }

    // The loop has stored (or set aside) a posted answer of `size` bytes
    // of text.
    void answer_stored(std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            unstored_bytes_ -= std::min(unstored_bytes_, size);
        }
        stored_.notify_all();
    }

    // Waits while the answers waiting for the loop to store them hold
    // MAX_UNSTORED_BYTES of text or more. Throws util::Interrupted on Ctrl+C
    // or when the thread is called off.
    void wait_for_room() {
        std::unique_lock lock(mutex_);
        util::polled_wait(
            stored_, lock, [&] { return unstored_bytes_ < MAX_UNSTORED_BYTES; },
            [] { return false; });
    }

    // A worker's failure. Allocates nothing and cannot throw, so a worker
    // can always report how it ended, whatever failed before.
    void post_crash(std::exception_ptr error) noexcept {
        {
            const std::lock_guard lock(mutex_);
            if (!crash_) {
                crash_ = std::move(error);
                events_before_crash_ = events_.size();
            }
        }
        posted_.notify_one();
    }

    // What was posted, waiting up to `timeout` for the first event.
    Posted take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, timeout, [this] { return !events_.empty() || crash_; });
        Posted posted{std::exchange(events_, {}), crash_, events_before_crash_};
        events_before_crash_ = 0;  // the events before it are taken
        return posted;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable stored_;
    std::deque<Event> events_;
    std::size_t unstored_bytes_ = 0;  // text of the answers posted, not stored yet
    std::exception_ptr crash_;
    std::size_t events_before_crash_ = 0;
};

// The worker threads of a parallel run. Each takes the next open question
// whenever the limit gives it a slot, asks and judges it on its own
// connections, reports the answer and gives the slot back (a burst of
// answers waiting to be stored does not hold the next questions back,
// unless they hold MAX_UNSTORED_BYTES of text).
// Destroying the workers calls off the questions in flight and joins them.
class Workers {
  public:
    Workers(const QuestionLoop& loop, const std::vector<OpenQuestion>& open, AdaptiveLimit& limit,
            EventQueue& events)
        : loop_(loop), open_(open), limit_(limit), events_(events) {
        const std::size_t count = std::min(loop.clients.size(), open.size());
        threads_.reserve(count);
        try {
            for (std::size_t i = 0; i < count; ++i) {
                threads_.emplace_back([this, i] { work(loop_.clients[i]); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

  private:
    void stop() {
        cancel_ = true;
        limit_.close();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    std::optional<std::size_t> take_next() {
        const std::lock_guard lock(next_mutex_);
        if (next_ >= open_.size()) {
            return std::nullopt;
        }
        return next_++;
    }

    void work(const QuestionClients& clients) {
        const util::StopScope called_off(cancel_);
        try {
            while (true) {
                events_.wait_for_room();
                const std::optional<AdaptiveLimit::Slot> slot = limit_.acquire();
                if (!slot) {
                    return;
                }
                const std::optional<std::size_t> index = take_next();
                if (!index) {
                    limit_.release();
                    return;
                }
                Event started;
                started.kind = Event::Kind::Started;
                started.index = *index;
                events_.post(std::move(started));

                const OpenQuestion& open = open_[*index];
                const QuestionCall call{clients,
                                        loop_.model,
                                        loop_.retry,
                                        [this](std::string markup) {
                                            Event print;
                                            print.markup = std::move(markup);
                                            events_.post(std::move(print));
                                        },
                                        [this, &slot] { limit_.rate_limited(*slot); },
                                        loop_.stored_answers};
                Event finished;
                finished.kind = Event::Kind::Finished;
                finished.index = *index;
                finished.answer = ask_and_grade(call, *open.question, open.tier, loop_.run_id);
                events_.post(std::move(finished));
                limit_.release();
            }
        } catch (...) {
            // Called off: the loop is ending the run already. Anything else,
            // Ctrl+C and a failed post included, ends it through the loop.
            if (!cancel_) {
                events_.post_crash(std::current_exception());
            }
        }
    }

    const QuestionLoop& loop_;
    const std::vector<OpenQuestion>& open_;
    AdaptiveLimit& limit_;
    EventQueue& events_;
    std::atomic<bool> cancel_{false};
    std::mutex next_mutex_;
    std::size_t next_ = 0;
    std::vector<std::thread> threads_;
};

// Failed answers wait here until a question succeeds (they are stored
// before it) or the loop ends; a streak that reaches the limit drops them.
class FailureStreak {
  public:
    explicit FailureStreak(const QuestionLoop& loop) : loop_(loop) {}

    // Stores the answer, or holds it back when it failed. True when the
    // streak has reached the limit.
    bool record(store::NewResponse response, bool failed) {
        if (failed) {
            held_.push_back(std::move(response));
            return loop_.max_consecutive_errors > 0 &&
                   static_cast<int>(held_.size()) >= loop_.max_consecutive_errors;
        }
        store_held();
        store(response);
        return false;
    }

    void store_held() {
        for (const store::NewResponse& response : held_) {
            store(response);
        }
        held_.clear();
    }

    int length() const { return static_cast<int>(held_.size()); }

  private:
    void store(const store::NewResponse& response) {
        if (loop_.replaced.count(response.question_id) != 0) {
            loop_.db.replace_response(response);
        } else {
            loop_.db.add_response(response);
        }
    }

    const QuestionLoop& loop_;
    std::vector<store::NewResponse> held_;
};

// The tiers' progress lines: a tier's line starts when its first question
// does (or, for a tier with nothing open, when the next one starts or the
// loop ends) and is finished when its last answer is stored.
class TierLines {
  public:
    TierLines(TierProgress& progress, const TierCounts& answered, const TierCounts& open)
        : progress_(progress), answered_(answered), open_(open) {}

    void start_through(int tier) {
        while (started_ < tier) {
            ++started_;
            progress_.start_tier(started_, answered_.at(index(started_)));
            if (open_.at(index(started_)) == 0) {
                progress_.finish_tier(started_);
            }
        }
    }

    void stored(int tier) {
        progress_.advance(tier);
        if (++stored_.at(index(tier)) == open_.at(index(tier))) {
            progress_.finish_tier(tier);
        }
    }

  private:
    static std::size_t index(int tier) { return static_cast<std::size_t>(tier - 1); }

    TierProgress& progress_;
    TierCounts answered_;
    TierCounts open_;
    TierCounts stored_{};
    int started_ = 0;
};

// The open questions in the order they are asked, and the counts per tier.
struct OpenQuestions {
    std::vector<OpenQuestion> list;
    TierCounts answered{};  // before this invocation
    TierCounts open{};
};

OpenQuestions open_questions(const QuestionSet& set, const std::set<std::string>& answered) {
    OpenQuestions open;
    for (const scoring::Tier& each : scoring::TIERS) {
        const int tier = each.number;
        const auto index = static_cast<std::size_t>(tier - 1);
        for (const Question& question : set.questions) {
            if (question.tier != tier) {
                continue;
            }
            if (answered.count(question.id) != 0) {
                ++open.answered[index];
            } else {
                open.list.push_back({&question, tier});
                ++open.open[index];
            }
        }
    }
    return open;
}

// One question after another on the calling thread, each stored before the
// next starts. True when the failure streak stopped the loop.
bool ask_one_at_a_time(const QuestionLoop& loop, const std::vector<OpenQuestion>& open,
                       TierLines& lines, FailureStreak& streak) {
    const QuestionCall call{loop.clients.front(),
                            loop.model,
                            loop.retry,
                            [&loop](const std::string& markup) { loop.progress.print(markup); },
                            {},
                            loop.stored_answers};
    for (const OpenQuestion& question : open) {
        util::throw_if_interrupted();
        lines.start_through(question.tier);
        GradedAnswer answer = ask_and_grade(call, *question.question, question.tier, loop.run_id);
        if (streak.record(std::move(answer.response), answer.failed)) {
            return true;
        }
        lines.stored(question.tier);
    }
    return false;
}

// Up to one question per client in flight, on worker threads; this thread
// stores the answers as they come and draws. True when the failure streak
// stopped the loop (the questions in flight are then called off).
bool ask_in_parallel(const QuestionLoop& loop, const std::vector<OpenQuestion>& open,
                     TierLines& lines, FailureStreak& streak) {
    AdaptiveLimit limit(static_cast<int>(loop.clients.size()));
    EventQueue events;
    const Workers workers(loop, open, limit, events);
    std::size_t finished = 0;
    while (finished < open.size()) {
        Posted posted = events.take(REDRAW_INTERVAL);
        for (std::size_t i = 0; i < posted.events.size(); ++i) {
            if (posted.crash && i == posted.events_before_crash) {
                std::rethrow_exception(posted.crash);
            }
            Event& event = posted.events[i];
            switch (event.kind) {
                case Event::Kind::Started:
                    lines.start_through(open[event.index].tier);
                    break;
                case Event::Kind::Print:
                    loop.progress.print(event.markup);
                    break;
                case Event::Kind::Finished: {
                    GradedAnswer& answer = event.answer;
                    limit.question_ended(!answer.failed && !answer.rate_limited);
                    const std::size_t size = text_size(answer.response);
                    const bool stopped = streak.record(std::move(answer.response), answer.failed);
                    events.answer_stored(size);
                    if (stopped) {
                        return true;
                    }
                    lines.stored(open[event.index].tier);
                    ++finished;
                    break;
                }
            }
        }
        if (posted.crash) {
            std::rethrow_exception(posted.crash);
        }
        util::poll();
    }
    return false;
}

}  // namespace

LoopOutcome ask_open_questions(const QuestionLoop& loop, const QuestionSet& set,
                               const std::set<std::string>& answered) {
    const OpenQuestions open = open_questions(set, answered);
    TierLines lines(loop.progress, open.answered, open.open);
    FailureStreak streak(loop);
    util::throw_if_interrupted();
    const bool stopped = loop.clients.size() <= 1
                             ? ask_one_at_a_time(loop, open.list, lines, streak)
                             : ask_in_parallel(loop, open.list, lines, streak);
    if (stopped) {
        return {true, streak.length()};
    }
    lines.start_through(static_cast<int>(scoring::TIERS.size()));
    streak.store_held();
    return {};
}

}  // namespace olb::run
