// The viewer's HTTP server over real loopback sockets: the exact answer
// form, that bad or hostile clients get an error or are dropped while the
// server goes on answering everyone else, and that a request waiting on the
// platform holds up no other client.
#include "viewer/viewer_server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/recording_server.h"
#include "util/interrupt.h"
#include "viewer/assets.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A plain TCP client with a receive time-out, so a test never hangs.
class Client {
  public:
    // The receive time-out is set only after connect has succeeded, so it bounds the reads and not
    // the connection attempt.
    explicit Client(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        // Ten seconds is far above the 300 ms I/O time-out the tests give the server, so a read
        // that ends by this limit means the server failed to close.
        timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Loops because send may take only part of the data; the prefix already taken is dropped and
    // the rest is sent again. MSG_NOSIGNAL turns a write to a closed connection into an error
    // return, where a SIGPIPE would end the whole test process.
    void send_text(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;  // the server may close early on an oversized request
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything until the server closes the connection (or the time-out).
    std::string read_all() {
        std::string out;
        char buffer[65536];
        while (true) {
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Only a return of 0 is an orderly close. A time-out or a reset gives -1 and
                // leaves closed_ false, while the bytes received so far are still returned.
                closed_ = n == 0;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool closed_by_server() const { return closed_; }
    // True when some of the answer (or the close) has arrived; never waits.
    bool answer_arrived() const {
        char byte = 0;
        // MSG_PEEK leaves the byte in the queue, so a later read_all still sees the full answer.
        // An orderly close gives 0 and counts as arrived, as does a reset; only "nothing there
        // yet" gives false.
        const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Closes with a reset instead of an orderly close.
    void abort_connection() {
        // Linger switched on with zero seconds makes close drop unsent data and send a reset.
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd_);
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another socket in this process.
        fd_ = -1;
    }

  private:
    int fd_;
    // Meaningful only after read_all has returned.
    bool closed_ = false;
};

// The head keeps the line break of its last header, so a check for "\r\nName: value\r\n" matches a
// whole line wherever it stands among the headers.
struct RawReply {
    std::string head;
    std::string body;
};

// Cuts at the first blank line. For "HTTP/1.0 200 OK\r\nA: b\r\n\r\nhi" the match is at 21, so the
// head is the first 23 characters and the body starts at 25. Without a blank line everything goes
// into the head and the body is empty.
RawReply split(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        return {raw, ""};
    }
    return {raw.substr(0, end + 2), raw.substr(end + 4)};
}

// Runs a real server on its own thread for each test, while the test body acts as the client.
// Tests may stop it and start another with different options.
class ServerTest : public testing::ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        start(test_options());
    }
    // Short times keep the tests quick: a silent client is dropped after 300 ms instead of a
    // production-length wait.
    static ServerOptions test_options() {
        ServerOptions options;
        options.io_timeout = std::chrono::milliseconds(300);
        options.poll_interval = std::chrono::milliseconds(20);
        return options;
    }
    // Port 0 lets the system pick a free port, which clients then read from port(). The thread
    // reaches the server through server_, so that pointer must not be replaced or reset while the
    // thread runs. Assigning to a thread that is still joinable would also terminate the process,
    // so call stop() before a second start().
    void start(const ServerOptions& options) {
        server_ = std::make_unique<ViewerServer>(db_path(), 0, options);
        thread_ = std::thread([this] { server_->serve(); });
    }
    // The server thread is joined before the base class takes down its own part of the fixture.
    void TearDown() override {
        stop();
        ViewerTest::TearDown();
    }
    // A second call does nothing, because a joined thread is no longer joinable. Tests that stop
    // the server themselves therefore still pass through TearDown.
    void stop() {
        if (thread_.joinable()) {
            server_->request_stop();
            thread_.join();
        }
    }

    // Relies on the server closing after its answer; if it kept the connection open, this would
    // return only after the client's ten seconds.
    std::string exchange(std::string_view request) {
        Client client(server_->port());
        client.send_text(request);
        return client.read_all();
    }
    RawReply get(const std::string& target) {
        return split(exchange("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    }
    // Expects an empty run list, so it fits only tests that add no runs to the database.
    void expect_still_serving() {
        RawReply reply = get("/api/runs");
        EXPECT_THAT(reply.head, StartsWith("HTTP/1.0 200 OK\r\n"));
        EXPECT_EQ(reply.body, R"({"runs": []})");
    }

    std::unique_ptr<ViewerServer> server_;
    std::thread thread_;
};

TEST_F(ServerTest, AnswersAreHttp10WithExactHeadersAndClose) {
    Client client(server_->port());
    // The client asks for HTTP/1.1 and keep-alive, and must still get an HTTP/1.0 answer followed
    // by a close.
    client.send_text("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n");
    RawReply page = split(client.read_all());
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_THAT(page.head, StartsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_THAT(page.head, HasSubstr("\r\nContent-type: text/html\r\n"));
    EXPECT_THAT(page.head,
                HasSubstr("\r\nContent-Length: " + std::to_string(page.body.size()) + "\r\n"));
    EXPECT_EQ(page.body, dashboard_html_asset());

    RawReply json = get("/api/nothing");
    EXPECT_THAT(json.head, StartsWith("HTTP/1.0 404 Not Found\r\n"));
    EXPECT_THAT(json.head, HasSubstr("\r\nContent-type: application/json\r\n"));
    // The 22 is the byte length of the JSON body compared below, spaces included.
    EXPECT_THAT(json.head, HasSubstr("\r\nContent-Length: 22\r\n"));
    EXPECT_EQ(json.body, R"({"error": "Not found"})");

    RawReply chart = get("/static/chart.umd.min.js");
    EXPECT_EQ(chart.body, chart_js_asset());
}

TEST_F(ServerTest, BadRequestsGetAnErrorAndTheServerGoesOn) {
    struct Case {
        std::string name;
        std::string request;
        std::string status_line;
    };
    // The control-bytes request passes a length because a string built from the bare literal would
    // end at the NUL after the G. The huge-body request announces 100000000 bytes but sends three,
    // so the refusal has to come from the announced length; it also has to come before the 501
    // that a small POST gets.
    const Case cases[] = {
        {"garbage line", "garbage\r\n\r\n", "HTTP/1.0 400 "},
        {"no target", "GET\r\n\r\n", "HTTP/1.0 400 "},
        {"bad version", "GET / HTTQ/1.1\r\n\r\n", "HTTP/1.0 400 "},
        {"control bytes", std::string("G\0T / HTTP/1.1\r\n\r\n", 19), "HTTP/1.0 400 "},
        {"bad header", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.0 400 "},
        {"post", "POST /api/runs HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.0 501 "},
        {"long url", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.0 431 "},
        {"long header", "GET / HTTP/1.1\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n",
         "HTTP/1.0 431 "},
        {"many headers",
         "GET / HTTP/1.1\r\n" +
             [] {
                 std::string headers;
                 // No line here is longer than 12 bytes, but together they make 58890, so this
                 // case tests the sum of many headers and not one long line.
                 for (int i = 0; i < 5000; ++i) {
                     headers += "X-H" + std::to_string(i) + ": v\r\n";
                 }
                 return headers;
             }() +
             "\r\n",
         "HTTP/1.0 431 "},
        {"huge body", "POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\nabc", "HTTP/1.0 413 "},
    };
    for (const auto& c : cases) {
        RawReply reply = split(exchange(c.request));
        EXPECT_THAT(reply.head, StartsWith(c.status_line)) << c.name;
        EXPECT_THAT(reply.head, HasSubstr("Content-type: application/json")) << c.name;
        EXPECT_THAT(reply.body, StartsWith(R"({"error": ")")) << c.name;
        // Checked after each case, so a request that breaks the server is found at once and not
        // blamed on a later one.
        expect_still_serving();
    }
}

TEST_F(ServerTest, OnlyLoopbackHostNamesAreAnswered) {
    struct Case {
        // Holds the whole header line with its line break, so the empty string sends a request
        // with no Host header at all, which is accepted.
        std::string host_header;
        std::string status_line;
    };
    const Case cases[] = {
        {"Host: localhost\r\n", "HTTP/1.0 200 "},
        {"Host: LOCALHOST:8765\r\n", "HTTP/1.0 200 "},
        {"Host: 127.0.0.1:8765\r\n", "HTTP/1.0 200 "},
        {"Host: [::1]:8765\r\n", "HTTP/1.0 200 "},
        {"", "HTTP/1.0 200 "},
        // A page that rebound its own name to the loopback address.
        {"Host: attacker.example:8765\r\n", "HTTP/1.0 403 "},
        {"Host: localhost.attacker.example\r\n", "HTTP/1.0 403 "},
        {"Host: 127.0.0.1.nip.io:8765\r\n", "HTTP/1.0 403 "},
        {"Host: localhost:80:80\r\n", "HTTP/1.0 403 "},
    };
    for (const auto& c : cases) {
        RawReply reply = split(exchange("GET /api/runs HTTP/1.1\r\n" + c.host_header + "\r\n"));
        EXPECT_THAT(reply.head, StartsWith(c.status_line)) << c.host_header;
        if (c.status_line == "HTTP/1.0 403 ") {
            EXPECT_EQ(reply.body, R"({"error": "Forbidden"})") << c.host_header;
        }
    }
}

TEST_F(ServerTest, IdleClientIsDroppedWithoutHoldingOthers) {
    Client idle(server_->port());
    Client partial(server_->port());
    // Stops in the middle of a header, so the server has some bytes but no complete request.
    partial.send_text("GET /api/runs HTTP/1.1\r\nHost: loc");
    expect_still_serving();  // answered while both others wait

    EXPECT_EQ(idle.read_all(), "");  // closed by the server after its time-out
    // An empty read alone could also be the client's own time-out; this flag shows that the server
    // closed, and did so without sending an error answer.
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_EQ(partial.read_all(), "");
    EXPECT_TRUE(partial.closed_by_server());
    expect_still_serving();
}

TEST_F(ServerTest, SlowPlatformLookupHoldsUpNoOtherClient) {
    // The platform answers the user-info lookup only when the test says so.
    std::promise<void> release;
    // Shared, so that every call of the handler can wait on the same one-time release.
    std::shared_future<void> released = release.get_future().share();
    fakes::RecordingServer platform;
    platform.set_handler([released](const fakes::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(30));  // bound, so a failing test ends
        return fakes::Reply::json(200, R"({"role": "admin", "is_admin": true})");
    });
    write_config("platform-key", platform.base_url());

    Client first(server_->port());
    first.send_text("GET /api/user-info HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Makes sure the first lookup is already hanging at the platform before the second client asks
    // for the same thing.
    ASSERT_TRUE(platform.wait_for_requests(1));
    Client second(server_->port());
    second.send_text("GET /api/user-info HTTP/1.1\r\nHost: localhost\r\n\r\n");

    // Answered while the lookup waits.
    expect_still_serving();
    EXPECT_THAT(get("/").head, StartsWith("HTTP/1.0 200 OK"));
    EXPECT_THAT(get("/api/runs/1").body, HasSubstr("Run not found"));

    release.set_value();
    const std::string admin = R"({"role": "admin", "is_admin": true})";
    EXPECT_EQ(split(first.read_all()).body, admin);
    EXPECT_EQ(split(second.read_all()).body, admin);
    EXPECT_EQ(platform.request_count(), 1u) << "the waiting request shares the lookup";
}

// The platform hangs on the user-info lookup while more responses pages
// wait for it than there are threads for them: everything else is still
// answered, one lookup serves them all, and its failure is remembered.
TEST_F(ServerTest, HungPlatformHoldsUpNoRequestThatNeedsNoUserInfo) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    fakes::RecordingServer platform;
    platform.set_handler([released](const fakes::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(30));  // bound, so a failing test ends
        return fakes::Reply::json(504, R"({"detail": "timed out"})");
    });
    write_config("platform-key", platform.base_url());
    // The running server has the default thread counts, so it is joined before start() replaces
    // it.
    stop();
    ServerOptions options = test_options();
    // Two threads of each kind against six pages: even all four together could not give every
    // waiting page a thread of its own.
    options.request_threads = 2;
    options.platform_request_threads = 2;
    start(options);

    std::vector<std::unique_ptr<Client>> pages;
    for (int i = 0; i < 6; ++i) {
        pages.push_back(std::make_unique<Client>(server_->port()));
        pages.back()->send_text("GET /api/responses?run_id=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    ASSERT_TRUE(platform.wait_for_requests(1));
    for (int i = 0; i < 4; ++i) {
        expect_still_serving();
    }
    EXPECT_THAT(get("/api/runs/1").body, HasSubstr("Run not found"));
    EXPECT_THAT(get("/").head, StartsWith("HTTP/1.0 200 OK"));
    for (auto& page : pages) {
        // Peeks without waiting or consuming, so the pages can still be read in full after the
        // release.
        EXPECT_FALSE(page->answer_arrived()) << "answered while the lookup still hangs";
    }

    release.set_value();
    for (auto& page : pages) {
        RawReply reply = split(page->read_all());
        // The platform's 504 does not fail the page; it is answered as for a user without elevated
        // access.
        EXPECT_THAT(reply.head, StartsWith("HTTP/1.0 200 OK"));
        EXPECT_THAT(reply.body, HasSubstr(R"("has_elevated_access": false)"));
    }
    // Asked after the failure is known. The count staying at one shows that the failed lookup is
    // not tried again for this request.
    EXPECT_THAT(get("/api/responses?run_id=1").body, HasSubstr(R"("has_elevated_access": false)"));
    EXPECT_EQ(platform.request_count(), 1u);
}

// The server runs inside the test process, so a SIGPIPE from writing to a vanished client would
// end the whole test program, not just one request.
TEST_F(ServerTest, ClientGoneMidAnswerIsIgnored) {
    for (int i = 0; i < 5; ++i) {
        Client client(server_->port());
        client.send_text("GET /static/chart.umd.min.js HTTP/1.1\r\n\r\n");
        client.abort_connection();
    }
    {
        // Connects, asks, and closes in order without reading.
        Client client(server_->port());
        client.send_text("GET /static/chart.umd.min.js HTTP/1.1\r\n\r\n");
    }
    expect_still_serving();
}

TEST_F(ServerTest, DatabaseRemovedWhileServing) {
    expect_still_serving();
    // Removed under a running server: requests that need the database must report the error, while
    // the page itself, which needs none, is still served.
    std::filesystem::remove(db_path());
    RawReply reply = get("/api/runs");
    EXPECT_THAT(reply.head, StartsWith("HTTP/1.0 500 "));
    EXPECT_THAT(reply.body, StartsWith(R"({"error": "Database error: )"));
    EXPECT_THAT(get("/").head, StartsWith("HTTP/1.0 200 OK"));

    // A FIFO put in its place holds no request.
    ASSERT_EQ(mkfifo(db_path().c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a quick error here
    // shows that the file's type is checked before such an open can hang.
    reply = get("/api/runs");
    EXPECT_THAT(reply.head, StartsWith("HTTP/1.0 500 "));
    EXPECT_THAT(reply.body, HasSubstr("it is a FIFO, not a regular file."));
    EXPECT_THAT(get("/").head, StartsWith("HTTP/1.0 200 OK"));
}

TEST_F(ServerTest, PortInUseFailsAndPortIsReusableAfterStop) {
    const std::uint16_t port = server_->port();
    // The port is claimed in the constructor, so the clash shows up there and not later in
    // serve().
    EXPECT_THROW(ViewerServer(db_path(), port), std::runtime_error);

    expect_still_serving();  // leaves a closed connection behind on this port
    stop();
    // Destroying the server gives up its port. This must follow stop(), since the thread uses the
    // object until it is joined.
    server_.reset();
    // The server closes connections first, so its side may remain in TIME_WAIT, a state that can
    // make a plain bind to the same port fail.
    EXPECT_NO_THROW(ViewerServer(db_path(), port));
}

// A request that does not end (here: the platform never answers, and a
// stop asked for is no Ctrl+C that the transfer would see) does not hold
// the server: it stops all the same and leaves the request's thread be.
TEST_F(ServerTest, StopsWhateverARequestIsDoing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared ownership keeps the flag alive for a handler call that finishes late.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    fakes::RecordingServer platform;
    platform.set_handler([released, answered](const fakes::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(30));  // bound, so a failing test ends
        *answered = true;
        return fakes::Reply::json(200, R"({"role": null})");
    });
    write_config("platform-key", platform.base_url());

    Client waiting(server_->port());
    waiting.send_text("GET /api/user-info HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(platform.wait_for_requests(1));
    ::testing::internal::CaptureStdout();
    stop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nServer stopped.\n");
    // Still false after stop() has joined the serving thread, which proves that the join did not
    // depend on the platform's reply.
    EXPECT_FALSE(*answered) << "the stop waited for the request";
    // Destroyed before the release on purpose: the unfinished request outlives the server object
    // and must cope with that.
    server_.reset();
    release.set_value();
    // The port is free for a new server at once.
    start(test_options());
    expect_still_serving();
}

TEST_F(ServerTest, CtrlCStopsTheLoopAndPrintsTheStopLine) {
    // An answered request proves that the loop is running before the interrupt is raised.
    expect_still_serving();
    ::testing::internal::CaptureStdout();
    util::request_interrupt();
    // Joined directly and not through stop(), which would call request_stop() and hide a loop that
    // ignores the interrupt.
    thread_.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nServer stopped.\n");
    EXPECT_FALSE(util::interrupt_requested()) << "the flag is cleared for the menu";
}

}  // namespace
}  // namespace olb::viewer
