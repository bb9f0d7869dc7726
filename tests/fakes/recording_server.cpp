#include "fakes/recording_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/wait_until.h"
#include "util/ascii.h"
#include "util/form_decode.h"

namespace olb::fakes {

namespace {

// The first match wins when a name is repeated. Headers are looked up without regard to case,
// query parameters exactly.
std::optional<std::string> find(const HeaderList& list, std::string_view name, bool ignore_case) {
    for (const auto& [key, value] : list) {
        if (ignore_case ? util::equals_ignoring_case(key, name) : key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its name or value. "a=1&&b" gives
// ("a", "1") and ("b", ""): the empty piece is skipped, and a name without "=" gets an empty
// value.
HeaderList parse_query(std::string_view query) {
    HeaderList params;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        params.emplace_back(
            util::form_decode(pair.substr(0, eq)),
            eq == std::string_view::npos ? std::string() : util::form_decode(pair.substr(eq + 1)));
    }
    return params;
}

int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    // Sockets of other families have no port; -1 matches none.
    return -1;
}

// Shuts down the server-side socket of the connection from `remote_port`,
// so the client sees the connection end without an answer. cpp-httplib does
// not hand its sockets to handlers, so the socket is found among the
// process's open descriptors by its two ports.
void shut_connection(int local_port, int remote_port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t local_length = sizeof local;
        socklen_t peer_length = sizeof peer;
        // A listening socket has no peer, so getpeername fails and the socket is passed over.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
            continue;
        }
        // Both ports must match in this direction. With the server on 8000 and a client on 50000,
        // the server's other connections differ in the peer port, and the client's own socket,
        // which may be in this same process, has the two swapped. shutdown ends the connection but
        // leaves the descriptor to the library, which still owns it.
        if (port_of(local) == local_port && port_of(peer) == remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// A TCP socket bound to 127.0.0.1 on a port the system picks.
int bound_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("could not create a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets the system choose, and getsockname reads the choice back into `address`. The
    // caller owns the returned descriptor.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("could not bind a socket on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string loopback_url(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

// Makes a new key and a self-signed certificate for each server, so no files are needed. A client
// that verifies certificates has to be given this one or it will refuse the connection.
std::unique_ptr<httplib::Server> make_tls_server() {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    if (!key || !cert) {
        throw std::runtime_error("could not create a test certificate");
    }
    // The field counts from zero: 2 stands for X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so that a small clock difference does not make the certificate
    // "not yet valid"; it ends a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("could not sign the test certificate");
    }
    // The server's context takes its own references to both.
    auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (!server->is_valid()) {
        throw std::runtime_error("could not set up the TLS test server");
    }
    return server;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return find(headers, name, true);
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    return find(params, name, false);
}

Reply Reply::json(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

Reply Reply::close_without_answer() {
    Reply reply;
    reply.action = Action::CloseWithoutAnswer;
    return reply;
}

Reply Reply::never_answer() {
    Reply reply;
    reply.action = Action::NeverAnswer;
    return reply;
}

Reply Reply::no_length(int status, std::string body, std::string content_type) {
    Reply reply = text(status, std::move(body), std::move(content_type));
    reply.action = Action::NoLength;
    return reply;
}

// The status line and headers announce the whole body, but only its first `cut_after` bytes are
// sent.
Reply Reply::cut_body(int status, std::string body, std::size_t cut_after) {
    Reply reply = json(status, std::move(body));
    reply.action = Action::CutBody;
    reply.cut_after = cut_after;
    return reply;
}

struct RecordingServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

RecordingServer::RecordingServer() : RecordingServer(Options{}) {}

RecordingServer::RecordingServer(Options options)
    : impl_(std::make_unique<Impl>()), tls_(options.tls) {
    // Set before the server thread starts, so even the earliest request finds a handler.
    handler_ = [](const RecordedRequest&) { return Reply::text(404, "Not found"); };
    if (tls_ && !options.cert_file.empty()) {
        auto server = std::make_unique<httplib::SSLServer>(options.cert_file.c_str(),
                                                           options.key_file.c_str());
        if (!server->is_valid()) {
            throw std::runtime_error("could not load the TLS certificate " + options.cert_file);
        }
        impl_->server = std::move(server);
    } else {
        impl_->server = tls_ ? make_tls_server() : std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl_->server;
    // At least one worker. A connection occupies its worker while it is open, so with a single
    // thread one unanswered request holds up all other clients.
    const auto threads = static_cast<std::size_t>(std::max(1, options.threads));
    // The library takes ownership of the queue, hence the bare `new`.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // So high that a client reusing its connection is not cut off by the library's limit on
    // requests per connection.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    // Headers and body go out in separate writes; without this the second
    // waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // The library listens with a backlog of 5: a client opening dozens of
    // connections at once would see some wait a second for the SYN to be
    // sent again. The socket is kept so that its backlog can be raised.
    int listening = -1;
    // Runs during the bind below, while `listening` is still in scope. It takes the place of the
    // library's own socket options, so SO_REUSEADDR is set here by hand.
    server.set_socket_options([&listening](int socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        listening = socket;
    });

    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        // The target is the text of the request line, so the path is recorded as the client sent
        // it: "/a%20b?x=1" gives the path "/a%20b" and the query "x=1".
        const std::string& target = request.target.empty() ? request.path : request.target;
        const auto question = target.find('?');
        recorded.path = target.substr(0, question);
        if (question != std::string::npos) {
            recorded.query = target.substr(question + 1);
            recorded.params = parse_query(recorded.query);
        }
        for (const auto& [name, value] : request.headers) {
            // cpp-httplib adds the peer's address as a pseudo header.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                recorded.headers.emplace_back(name, value);
            }
        }
        recorded.body = request.body;
        recorded.remote_port = request.remote_port;

        // The request is recorded before any delay, so a test can wait for its arrival while the
        // answer is still pending.
        const Reply reply = answer(recorded);
        const bool stopping = wait_or_stop(reply.delay);
        // Waits without limit until the server is being destroyed; if that has already begun, the
        // wait is skipped.
        if (reply.action == Reply::Action::NeverAnswer && !stopping) {
            wait_or_stop(std::nullopt);
        }
        if (reply.action == Reply::Action::CloseWithoutAnswer ||
            reply.action == Reply::Action::NeverAnswer) {
            // The connection is shut before the handler returns, so the response that the library
            // writes afterwards does not reach the client.
            shut_connection(port_, request.remote_port);
            response.status = 500;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        if (reply.action == Reply::Action::CutBody) {
            // The provider runs after this handler has returned, so the lambda keeps its own copy
            // of the body.
            const std::string body = reply.body;
            // For a body of 10 bytes and cut_after 4, Content-Length says 10, the first call sends
            // 4 bytes, and the next one, at offset 4, returns false. A cut beyond the end is
            // lowered to the body's size.
            const std::size_t cut = std::min(reply.cut_after, body.size());
            response.set_content_provider(
                body.size(), reply.content_type,
                [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= cut) {
                        return false;  // ends the connection mid-body
                    }
                    sink.write(body.data() + offset, cut - offset);
                    return true;
                });
            return;
        }
        if (reply.action == Reply::Action::NoLength) {
            const std::string body = reply.body;
            // Chunked, so there is no Content-Length. The first call sends the whole body, and the
            // next one finds the offset at its end and finishes; an empty body finishes at once.
            response.set_chunked_content_provider(
                reply.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body.size()) {
                        sink.write(body.data() + offset, body.size() - offset);
                    } else {
                        sink.done();
                    }
                    return true;
                });
            return;
        }
        response.set_content(reply.body, reply.content_type);
    };
    const std::string any = ".*";
    // The library sends HEAD requests to the Get handlers too; they are recorded with their own
    // method.
    server.Get(any, handle);
    server.Post(any, handle);
    server.Put(any, handle);
    server.Patch(any, handle);
    server.Delete(any, handle);
    server.Options(any, handle);

    if (options.port > 0) {
        if (!server.bind_to_port("127.0.0.1", options.port)) {
            throw std::runtime_error("the fake server could not bind port " +
                                     std::to_string(options.port) + " on 127.0.0.1");
        }
        port_ = options.port;
    } else {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("the fake server could not bind a port on 127.0.0.1");
        }
    }
    // Calling listen again on a listening socket changes its backlog. It has to follow the bind,
    // in which the library makes its own listen call.
    if (listening >= 0) {
        ::listen(listening, SOMAXCONN);
    }
    // Handlers and port are settled before the thread starts, and clients can connect from the
    // bind on.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only works once the server runs; wait for that, and fail
    // rather than hang when its thread ended without running.
    if (!support::wait_until([&server] { return server.is_running(); }, support::WAIT_LIMIT,
                             std::chrono::milliseconds(1))) {
        server.stop();
        impl_->thread.join();
        throw std::runtime_error("the fake server did not start listening");
    }
}

RecordingServer::~RecordingServer() {
    {
        // The flag is set under the mutex so that a worker about to sleep cannot miss it. It must
        // come before stop(): workers inside wait_or_stop are woken only by changed_, and the join
        // would otherwise wait for them.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

std::string RecordingServer::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void RecordingServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Queued replies are used up in order, one per request, whatever the path, and before the handler
// is asked.
void RecordingServer::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can go through it while further requests arrive.
    return requests_;
}

std::size_t RecordingServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

RecordedRequest RecordingServer::last_request() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) {
        throw std::runtime_error("the fake server has received no request");
    }
    return requests_.back();
}

void RecordingServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// `count` is the total since the last clear_requests, not the number of new requests: with 3
// recorded, a test that expects two more waits for 5. Returns false when the time runs out first.
bool RecordingServer::wait_for_requests(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

Reply RecordingServer::answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!queue_.empty()) {
            Reply reply = std::move(queue_.front());
            queue_.erase(queue_.begin());
            changed_.notify_all();
            return reply;
        }
        // Copied under the lock, so set_handler can replace the handler while this call still uses
        // the old one.
        handler = handler_;
    }
    changed_.notify_all();
    // The handler runs unlocked so it may call back into the server.
    return handler(request);
}

// Returns true when the server is stopping and false when the time has passed. Without a duration
// it waits for the stop alone. Other events notify changed_ too, so each wait checks the flag
// again.
bool RecordingServer::wait_or_stop(std::optional<std::chrono::milliseconds> duration) {
    std::unique_lock lock(mutex_);
    if (!duration) {
        changed_.wait(lock, [&] { return stopping_; });
        return true;
    }
    if (duration->count() <= 0) {
        return stopping_;
    }
    return changed_.wait_for(lock, *duration, [&] { return stopping_; });
}

RefusingPort::RefusingPort() {
    // Bound but not listening: the system refuses connections, while the port stays reserved and
    // no other program can take it.
    fd_ = bound_socket(port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::base_url() const {
    return loopback_url(port_);
}

SilentPort::SilentPort() {
    fd_ = bound_socket(port_);
    // Nothing accepts here. The system completes the connection from the backlog by itself, so a
    // client connects, sends its request and then waits for an answer that does not come.
    if (::listen(fd_, 16) != 0) {
        ::close(fd_);
        throw std::runtime_error("could not listen on 127.0.0.1");
    }
}

SilentPort::~SilentPort() {
    ::close(fd_);
}

std::string SilentPort::base_url() const {
    return loopback_url(port_);
}

struct RawServer::Impl {
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

RawServer::RawServer(ConnectionHandler on_connection) : impl_(std::make_unique<Impl>()) {
    impl_->fd = bound_socket(port_);
    if (::listen(impl_->fd, 16) != 0) {
        ::close(impl_->fd);
        throw std::runtime_error("could not listen on 127.0.0.1");
    }
    // One thread serves the connections one after another. The handler borrows the socket and must
    // not close it, since the loop does so when the handler returns or throws.
    impl_->thread = std::thread([impl = impl_.get(), handler = std::move(on_connection)] {
        while (!impl->stopping) {
            pollfd waiting{impl->fd, POLLIN, 0};
            // The short timeout lets the loop look at `stopping` about every 20 ms, because
            // nothing else wakes it.
            if (::poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            const int connection = ::accept4(impl->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            try {
                handler(connection);
            } catch (...) {
                // A failing script only ends its connection.
            }
            ::close(connection);
        }
    });
}

RawServer::~RawServer() {
    impl_->stopping = true;
    // Joins before closing, so the thread does not poll a descriptor that is already closed. This
    // waits for a handler that is still running.
    impl_->thread.join();
    ::close(impl_->fd);
}

std::string RawServer::base_url() const {
    return loopback_url(port_);
}

// Reads the headers and as much body as Content-Length announces. Returns what has arrived so far
// when the client closes or sends nothing for 5 seconds, so the result may be incomplete or empty.
std::string RawServer::read_request(int socket) {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (wanted == std::string::npos || data.size() < wanted) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) <= 0) {
            break;
        }
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(count));
        const auto end = data.find("\r\n\r\n");
        // The length is worked out once, as soon as the blank line is there. Until then `wanted`
        // stays at npos and the loop goes on.
        if (wanted == std::string::npos && end != std::string::npos) {
            std::size_t length = 0;
            std::string lower = data.substr(0, end);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto field = lower.find("content-length:");
            if (field != std::string::npos) {
                // 15 is the length of "content-length:"; stoul skips the space after it and throws
                // when no number follows.
                length = std::stoul(lower.substr(field + 15));
            }
            // With the blank line at offset 40 and a length of 5, 40 + 4 + 5 = 49 bytes are
            // wanted. Without the field the request ends after the headers.
            wanted = end + 4 + length;
        }
    }
    return data;
}

bool RawServer::write_all(int socket, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a client that has gone away into a false result instead of a SIGPIPE.
        // A partial send shortens `data`, and the loop sends the rest.
        const ssize_t count = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace olb::fakes
