#pragma once
// ViewerServer: the results viewer's HTTP server. IPv4 loopback only, the
// listening address reusable at once. Each connection carries one request;
// the answer is HTTP/1.0 and the connection closes after it. One thread
// reads and writes every connection; a client has a limited time to send
// its request and to take the answer, so an idle or stuck client never
// holds the server. Each request is answered by ViewerHandler on one of a
// bounded set of request threads (RequestWorkers), so a request that waits
// holds up neither the serving thread nor the requests the other threads
// take. The requests that may wait on the platform (the user-info lookup,
// question texts: may_wait_on_platform) have a set of threads of their own,
// so while the platform hangs every other request is answered as ever.
// No log line is written.
//
// The constructor binds and listens, and throws std::runtime_error when the
// address cannot be bound (port taken, no permission). `serve` runs until
// Ctrl+C (or `request_stop`), waits a little for the requests still being
// answered, then prints an empty line and "Server stopped." and returns
// within a second, whatever the requests do. The listening socket is closed
// on destruction; a request thread still running then (blocked in a system
// call) is left running, with what it uses kept for it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "viewer/viewer_handler.h"

namespace olb::viewer {

inline constexpr std::uint16_t DEFAULT_VIEWER_PORT = 8642;

struct ServerOptions {
    // Time a client has to send its whole request, and to take the answer.
    std::chrono::milliseconds io_timeout{10000};
    // How often the loop looks at the interrupt flag.
    std::chrono::milliseconds poll_interval{100};
    // Largest request head (request line and headers) and body accepted.
    std::size_t header_limit = 16 * 1024;
    std::size_t body_limit = 64 * 1024;
    // Threads answering requests at most: those that never wait on the
    // platform, and those that may.
    std::size_t request_threads = 16;
    std::size_t platform_request_threads = 16;
    // Requests reading the database (and writing their answer) at once at
    // most, and read-only connections kept open between requests.
    std::size_t reading_connections = default_reading_connections();
};

class ViewerServer {
  public:
    // Port 0 picks a free port (see `port()`).
    ViewerServer(std::filesystem::path db_path, std::uint16_t port, ServerOptions options = {});
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // The port actually bound.
    std::uint16_t port() const;

    // Serves until Ctrl+C or `request_stop`, then waits at most 0.7 seconds
    // for the requests still being answered; clears the interrupt flag it saw.
    void serve();
    // Makes `serve` return soon; safe to call from another thread.
    void request_stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "http://localhost:<port>/"
std::string viewer_url(std::uint16_t port);

// Serves the viewer for the database at `db_path` until Ctrl+C, opening the
// browser at the viewer's address first when `open_browser` is set. Throws
// std::runtime_error when the port cannot be bound.
void start_viewer(const std::filesystem::path& db_path, std::uint16_t port = DEFAULT_VIEWER_PORT,
                  bool open_browser = true);

}  // namespace olb::viewer
