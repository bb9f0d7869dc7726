#pragma once
// RequestWorkers: the threads that answer the viewer's requests, so the
// serving thread only reads and writes sockets and a request that waits (on
// the platform, or on a locked database) never holds up the serving thread.
// At most `max_threads` threads, started as requests come and kept for the
// next ones (no thread is made per request); a request that finds every
// thread busy waits in line for the first one free. Every wait inside a
// request has a time-out, so the line always moves.
//
// A piece of work reports its own failures (the viewer's answer a 500):
// whatever it still throws is caught at the edge of its thread and dropped,
// and it counts as finished all the same, so no throw ends the program or
// keeps `wait_idle` and the destructor waiting.
//
// `run` throws nothing beyond allocation failures before the work is
// queued: when no thread can be started at all, the work is done on the
// calling thread. The destructor waits for the work queued and running,
// then ends the threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace olb::viewer {

class RequestWorkers {
  public:
    // Starts a thread running `body`; throws std::system_error when no
    // thread can be had. Tests pass one that fails.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    explicit RequestWorkers(std::size_t max_threads, ThreadStarter start_thread = {});
    ~RequestWorkers();
    RequestWorkers(const RequestWorkers&) = delete;
    RequestWorkers& operator=(const RequestWorkers&) = delete;

    // Queues `work` for the next free thread.
    void run(std::function<void()> work);

    // Returns once every piece of work queued so far has finished.
    void wait_idle();
    // The same, waiting no later than `deadline`; false when work is left.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

  private:
    void serve() noexcept;
    // Counts one piece of work as finished; with the lock held.
    void finished_one();

    const std::size_t max_threads_;
    const ThreadStarter start_thread_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;  // capacity for every thread: adding one never throws
    std::size_t waiting_threads_ = 0;
    std::size_t unfinished_ = 0;  // queued or running
    bool stopping_ = false;
};

}  // namespace olb::viewer
