#include "viewer/request_workers.h"

#include <system_error>

namespace olb::viewer {

RequestWorkers::RequestWorkers(std::size_t max_threads)
    : max_threads_(max_threads > 0 ? max_threads : 1) {}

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
    ++unfinished_;
    queue_.push_back(std::move(work));
    if (waiting_threads_ >= queue_.size() || threads_.size() >= max_threads_) {
        lock.unlock();
        queued_.notify_one();
        return;
    }
    try {
        threads_.emplace_back([this] { serve(); });
        return;
    } catch (const std::system_error&) {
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
    mine();
    lock.lock();
    if (--unfinished_ == 0) {
        idle_.notify_all();
    }
}

void RequestWorkers::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

void RequestWorkers::serve() {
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
        work();
        work = nullptr;  // what it holds goes before the count says "done"
        lock.lock();
        if (--unfinished_ == 0) {
            idle_.notify_all();
        }
    }
}

}  // namespace olb::viewer
