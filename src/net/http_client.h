#pragma once
// HttpClient: an HTTP/1.1 client over one libcurl easy handle, created
// lazily on the first request and reused, so consecutive requests share one
// connection. Certificate verification is always on. Each phase has its own
// time-out (connect, send, each wait for data), and a request may also have
// an overall deadline, so that a server sending one byte at a time cannot
// hold it forever.
// Ctrl+C aborts a transfer at once: the transfer loop calls util::poll (which
// also runs the wait hook, e.g. a spinner) at least every 50 ms. Requests
// carry "User-Agent: olb-runner/<version>" unless a header replaces it.
//
// Throws: ConnectError (refused, unreachable, name not resolved),
// TimeoutError (a phase time-out or the deadline), DroppedError (the
// connection was reset or closed before the whole answer arrived),
// BodyTooLargeError (the headers announced a body of more than
// `max_body_bytes`, or more than that arrived; the transfer is ended there
// and the rest never read), TransportError (anything else: TLS failure,
// malformed answer; an https:// address on a system without trusted
// certificates, with NO_TRUSTED_CERTIFICATES as its message, before
// anything is sent), util::Interrupted.
// A response with any status is returned, never thrown.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olb::net {

class TransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class ConnectError : public TransportError {
  public:
    using TransportError::TransportError;
};
class TimeoutError : public TransportError {
  public:
    using TransportError::TransportError;
};
class DroppedError : public TransportError {
  public:
    using TransportError::TransportError;
};
class BodyTooLargeError : public TransportError {
  public:
    using TransportError::TransportError;
};

using Headers = std::vector<std::pair<std::string, std::string>>;
using Query = std::vector<std::pair<std::string, std::string>>;

struct Timeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds read{30000};  // each wait for data
    // The whole request, from its start to the last byte of the answer;
    // absent: no limit beyond the phases'.
    std::optional<std::chrono::milliseconds> total{};

    static Timeouts all(std::chrono::milliseconds each) { return {each, each, each}; }
    // Each phase `each`, the whole request at most `total`.
    static Timeouts all(std::chrono::milliseconds each, std::chrono::milliseconds total) {
        return {each, each, each, total};
    }
};

struct ClientOptions {
    std::string base_url;  // scheme, host, port and optional path prefix
    Headers default_headers;
    Timeouts timeouts;
    bool follow_redirects = false;
    // A larger body, announced or arriving, fails with BodyTooLargeError.
    // The body is collected in one buffer that never grows beyond this.
    std::size_t max_body_bytes = 256u << 20;
};

struct Response {
    long status = 0;
    Headers headers;   // names in the case the server sent
    std::string body;  // repaired to valid UTF-8

    // The first header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

// Receives a streamed answer's body piece by piece as it arrives. `head`
// holds the status and headers of the answer the piece belongs to (its
// body is empty). An exception thrown here ends the transfer and is thrown
// again by HttpClient::send.
using BodySink = std::function<void(const Response& head, std::string_view piece)>;

struct Request {
    std::string method = "GET";
    std::string path;  // appended to the base address
    Query query;       // URL-encoded and appended
    Headers headers;   // in addition to the default headers
    std::optional<std::string> body;
    // When set, the body goes to the sink as received (no UTF-8 repair, no
    // size limit) and Response::body stays empty: for downloads.
    BodySink body_sink;
};

class HttpClient {
  public:
    explicit HttpClient(ClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Response send(const Request& request);
    Response get(const std::string& path, const Query& query = {});
    // POSTs `json_body` with Content-Type: application/json. The body is
    // taken over, not copied, when passed as a temporary.
    Response post_json(const std::string& path, std::string json_body, const Headers& headers = {});

    // Closes the connection; a later request opens a new one. Idempotent.
    // The destructor closes it too.
    void close();
    // True from the first request until `close`.
    bool is_open() const { return impl_ != nullptr; }

    const ClientOptions& options() const { return options_; }

  private:
    struct Impl;
    ClientOptions options_;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes a query component.
std::string url_encode(std::string_view text);

}  // namespace olb::net
