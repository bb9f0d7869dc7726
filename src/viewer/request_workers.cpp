#include "viewer/request_workers.h"

#include <utility>

namespace olb::viewer {
namespace {

// Runs one piece of work and lets it go (what it holds is released before
// the work counts as finished). Its failures stop here: the work answers
// for itself, and a throw must not end the thread or the program.
void run_caught(std::function<void()> work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

std::thread start_std_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace

RequestWorkers::RequestWorkers(std::size_t max_threads, ThreadStarter start_thread)
    : max_threads_(max_threads > 0 ? max_threads : 1),
      start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(start_std_thread)) {
    threads_.reserve(max_threads_);
}

RequestWorkers::~RequestWorkers() {
    wait_idle();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void RequestWorkers::run(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(work));
    ++unfinished_;
    if (waiting_threads_ >= queue_.size() || threads_.size() >= max_threads_) {
        lock.unlock();
        queued_.notify_one();
        return;
    }
    try {
        threads_.push_back(start_thread_([this] { serve(); }));
        return;
    } catch (...) {
        // No thread (std::system_error), or no memory to start one.
        if (!threads_.empty()) {
            lock.unlock();
            queued_.notify_one();
            return;  // the threads there are take it in turn
        }
    }
    // No thread to be had: answer on the calling thread instead.
    std::function<void()> mine = std::move(queue_.back());
    queue_.pop_back();
    lock.unlock();
    run_caught(std::move(mine));
    lock.lock();
    finished_one();
}

void RequestWorkers::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

bool RequestWorkers::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return unfinished_ == 0; });
}

void RequestWorkers::serve() noexcept {
    std::unique_lock lock(mutex_);
    while (true) {
        ++waiting_threads_;
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --waiting_threads_;
        if (queue_.empty()) {
            return;  // stopping, nothing left
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run_caught(std::move(work));
        lock.lock();
        finished_one();
    }
}

void RequestWorkers::finished_one() {
    if (--unfinished_ == 0) {
        idle_.notify_all();
    }
}

}  // namespace olb::viewer
