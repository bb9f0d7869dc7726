#pragma once
// RecordingServer: an in-process fake HTTP server on 127.0.0.1 with a port
// chosen by the system, for tests that assert on what went over the wire.
//
// Every request is recorded (method, path, query, headers, body and the
// client's port, which identifies the connection it came on) before it is
// answered. Answers are scripted:
//   - `enqueue(reply)` queues a reply for the next request (first in, first
//     out, whatever its path);
//   - when the queue is empty the default handler answers; `set_handler`
//     replaces it (the built-in one answers 404 "Not found").
// A reply can be an ordinary answer, be delayed, close the connection
// without answering, send its headers and only part of its body, or never
// answer at all (the handler waits until the server stops).
//
// Connections are kept alive without a request limit, so a client that
// reuses its connection shows one port for all its requests.
// With `Options::tls` the server speaks HTTPS with a freshly made
// self-signed certificate (for tests that a client rejects it), or with the
// certificate and key files given.
//
// Handlers run on the server's threads; everything here is thread-safe.
// The constructor throws std::runtime_error when the server cannot start.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olb::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string query;   // the raw query string, without "?"
    HeaderList params;   // the query decoded into name/value pairs
    HeaderList headers;  // names as sent (sorted by name, not in wire order)
    std::string body;
    int remote_port = -1;  // the client's port: equal ports = same connection

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    // The first query parameter of that name, or nullopt.
    std::optional<std::string> param(std::string_view name) const;
};

struct Reply {
    enum class Action {
        Answer,              // send status, headers and body
        CloseWithoutAnswer,  // close the connection before sending anything
        CutBody,             // send status, headers (full Content-Length) and the
                             // first `cut_after` bytes of the body, then close
        NeverAnswer,         // keep the connection open and send nothing
        NoLength,            // send the body without a Content-Length (chunked)
    };

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    HeaderList headers;                  // further headers
    std::chrono::milliseconds delay{0};  // wait this long before answering
    Action action = Action::Answer;
    std::size_t cut_after = 0;  // for CutBody

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply close_without_answer();
    static Reply never_answer();
    static Reply cut_body(int status, std::string body, std::size_t cut_after);
    static Reply no_length(int status, std::string body,
                           std::string content_type = "application/octet-stream");
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class RecordingServer {
  public:
    struct Options {
        bool tls = false;  // HTTPS with a self-signed certificate
        int port = 0;      // 0: a free port chosen by the system
        // With `tls`: the certificate (chain) and key as PEM files instead
        // of the self-signed pair, for a client that trusts their issuer.
        std::string cert_file = {};
        std::string key_file = {};
        // Threads answering requests. Each kept-alive connection holds one
        // for as long as it is open, so a client with many connections at
        // once needs at least that many.
        int threads = 16;
    };

    RecordingServer();
    explicit RecordingServer(Options options);
    ~RecordingServer();  // stops the server; waiting handlers are released
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https with Options::tls), no final "/".
    std::string base_url() const;

    // Replaces the default handler (used when no reply is queued).
    void set_handler(Handler handler);
    // Queues a reply for the next request.
    void enqueue(Reply reply);

    // Every request so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // The last request; throws std::runtime_error when there is none.
    RecordedRequest last_request() const;
    void clear_requests();
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    struct Impl;
    Reply answer(const RecordedRequest& request);
    // Waits up to `duration` (forever when nullopt); returns early when the
    // server stops. True when the server is stopping.
    bool wait_or_stop(std::optional<std::chrono::milliseconds> duration);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::vector<Reply> queue_;
    Handler handler_;
    bool stopping_ = false;
};

// A port on 127.0.0.1 that refuses connections: the socket is bound (so no
// one else gets the port) but never listens.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    std::string base_url() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that listens but never accepts: connections complete
// in the kernel and then nothing is ever read or sent.
class SilentPort {
  public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }
    std::string base_url() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A plain TCP server on 127.0.0.1 that runs `on_connection` with the socket
// of each accepted connection (one at a time) and closes it afterwards. For
// peers that do not speak HTTP, or speak it byte by byte.
class RawServer {
  public:
    using ConnectionHandler = std::function<void(int socket)>;
    explicit RawServer(ConnectionHandler on_connection);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    int port() const { return port_; }
    std::string base_url() const;

    // Reads from `socket` until the end of the request headers (and a body
    // of the announced Content-Length); returns what was read.
    static std::string read_request(int socket);
    // Writes all of `data`; false when the peer has gone.
    static bool write_all(int socket, std::string_view data);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace olb::fakes
