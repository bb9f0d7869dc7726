#pragma once
// RequestWorkers: the threads that answer the viewer's requests, so the
// serving thread only reads and writes sockets and a request that waits (on
// the platform, or on a locked database) never holds up the serving thread.
// At most `max_threads` threads, started as requests come and kept for the
// next ones (no thread is made per request); a request that finds every
// thread busy waits in line for the first one free. Every wait inside a
// request has a time-out, so the line always moves.
//
// `run` throws nothing beyond allocation failures: when no thread can be
// started at all, the work is done on the calling thread. The destructor
// waits for the work queued and running, then ends the threads.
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
    explicit RequestWorkers(std::size_t max_threads);
    ~RequestWorkers();
    RequestWorkers(const RequestWorkers&) = delete;
    RequestWorkers& operator=(const RequestWorkers&) = delete;

    // Queues `work` for the next free thread.
    void run(std::function<void()> work);

    // Returns once every piece of work queued so far has finished.
    void wait_idle();

  private:
    void serve();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t waiting_threads_ = 0;
    std::size_t unfinished_ = 0;  // queued or running
    bool stopping_ = false;
};

}  // namespace olb::viewer
