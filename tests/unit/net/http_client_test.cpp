/*
 * Runs the HTTP client against servers on local sockets and checks what it sends, when it keeps or
 * drops its connection, and which error type a failure becomes. RecordingServer plays back queued
 * replies in order and records the requests it receives, so replies are queued before the client
 * sends. RawServer passes the accepted socket to a handler instead, for answers that are slow,
 * oversized or not HTTP at all. Several tests send a second request after a failure, because one
 * client has to stay usable after an error, a refused body or an interrupt.
 */
#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/recording_server.h"
#include "util/interrupt.h"

namespace olb::net {
namespace {

using fakes::RawServer;
using fakes::RecordingServer;
using fakes::Reply;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Short limits keep a broken test from hanging for long. Tests about one kind of wait override the
// read, send or total field by name after calling this.
ClientOptions options_for(const std::string& base_url) {
    ClientOptions options;
    options.base_url = base_url;
    options.timeouts = {2000ms, 500ms, 500ms};
    return options;
}

class HttpClientTest : public ::testing::Test {
  protected:
    // The wait hook and the interrupt flag live outside the fixture and would reach into the next
    // test. A hook may also have captured this fixture, so it must be gone before the fixture is.
    void TearDown() override {
        util::set_wait_hook(nullptr);
        util::clear_interrupt();
    }
    // GoogleTest builds a new fixture object for each test, so queued replies and recorded
    // requests do not carry over.
    RecordingServer server_;
};

TEST_F(HttpClientTest, GetSendsPathQueryAndDefaultHeaders) {
    server_.enqueue(Reply::text(200, "hello", "text/plain"));
    // The base address has a path of its own, which goes in front of the request path: "/base" and
    // "/api/items" become "/base/api/items".
    auto options = options_for(server_.base_url() + "/base");
    options.default_headers = {{"X-API-Key", "secret"}, {"X-Title", "Runner"}};
    HttpClient client(options);

    Request request;
    request.path = "/api/items";
    request.query = {{"version", "1.2.0"}, {"q", "a b&c"}};
    // The name is in lower case while the default is "X-Title", so the override works only if
    // header names are matched without regard to case.
    request.headers = {{"x-title", "Override"}};
    const Response response = client.send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    EXPECT_EQ(response.header("content-type"), "text/plain");
    // A missing response header reads as an empty string, so a caller cannot tell it from one sent
    // empty. The server's recorded requests return nullopt instead.
    EXPECT_EQ(response.header("No-Such-Header"), "");

    const auto recorded = server_.last_request();
    EXPECT_EQ(recorded.method, "GET");
    EXPECT_EQ(recorded.path, "/base/api/items");
    // The pairs keep their order. The space becomes %20 rather than a plus sign, and the ampersand
    // becomes %26, since left as it is it would start a new parameter.
    EXPECT_EQ(recorded.query, "version=1.2.0&q=a%20b%26c");
    EXPECT_EQ(recorded.param("q"), "a b&c");
    EXPECT_EQ(recorded.header("X-API-Key"), "secret");
    // A request header replaces the default header of the same name.
    EXPECT_EQ(recorded.header("X-Title"), "Override");
    // No default header sets this one; the client adds it by itself.
    EXPECT_EQ(recorded.header("User-Agent"), "olb-runner/0.1.5");
}

TEST_F(HttpClientTest, PostJsonSendsBodyWithContentTypeAndNoExpect) {
    server_.enqueue(Reply::json(200, "{}"));
    HttpClient client(options_for(server_.base_url()));
    // The body is over 5000 bytes because some HTTP libraries announce large bodies with "Expect:
    // 100-continue" and then wait for a go-ahead before sending them.
    const std::string body = "{\"model\":\"m\",\"text\":\"" + std::string(5000, 'x') + "\"}";
    client.post_json("/v1/messages", body, {{"anthropic-version", "2023-06-01"}});

    const auto recorded = server_.last_request();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.body, body);
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(recorded.header("Expect"), std::nullopt);
}

// One client sends all six requests, in an order where leftovers would show: a GET right after a
// POST with a header and a body, then a HEAD right after a PUT with a body.
TEST_F(HttpClientTest, EachRequestUsesOnlyItsOwnMethodHeadersAndBody) {
    HttpClient client(options_for(server_.base_url()));
    client.post_json("/one", "{\"a\":1}", {{"X-Once", "yes"}});
    client.get("/two");
    Request put;
    put.method = "PUT";
    put.path = "/three";
    put.body = "replaced";
    client.send(put);
    Request head;
    head.method = "HEAD";
    head.path = "/head";
    // Nothing is queued in this test, so the server answers 404. An answer to HEAD has no body
    // even if it states a length, so a client that waited for one would time out.
    EXPECT_EQ(client.send(head).status, 404);
    Request remove;
    remove.method = "DELETE";
    remove.path = "/four";
    client.send(remove);
    client.get("/five");

    const auto requests = server_.requests();
    // This is an assertion rather than an expectation because the code below indexes six entries.
    ASSERT_EQ(requests.size(), 6u);
    const std::pair<std::string, std::string> expected[] = {{"POST", "{\"a\":1}"}, {"GET", ""},
                                                            {"PUT", "replaced"},   {"HEAD", ""},
                                                            {"DELETE", ""},        {"GET", ""}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(requests[i].method, expected[i].first) << i;
        EXPECT_EQ(requests[i].body, expected[i].second) << i;
    }
    EXPECT_EQ(requests[0].header("X-Once"), "yes");
    EXPECT_EQ(requests[1].header("X-Once"), std::nullopt);
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

TEST_F(HttpClientTest, ReusesOneConnectionUntilClosed) {
    HttpClient first(options_for(server_.base_url()));
    HttpClient second(options_for(server_.base_url()));
    for (int i = 0; i < 8; ++i) {
        first.get("/a");
    }
    second.get("/b");
    first.close();
    first.close();  // idempotent
    first.get("/c");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 10u);
    // The remote port the server sees is the client's own local port, so equal ports mean one
    // connection. Requests 0 to 7 come from first, 8 from second, and 9 from first after it was
    // closed.
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(requests[i].remote_port, requests[0].remote_port) << "request " << i;
    }
    EXPECT_NE(requests[8].remote_port, requests[0].remote_port);
    EXPECT_NE(requests[9].remote_port, requests[0].remote_port);
}

TEST_F(HttpClientTest, ReturnsEveryStatusWithoutThrowing) {
    HttpClient client(options_for(server_.base_url()));
    // An error status is an ordinary result and not an exception, so callers have to look at
    // response.status themselves.
    for (int status : {201, 204, 302, 404, 500, 529}) {
        // A 204 answer has no body by definition, so none is given for it.
        Reply reply = Reply::text(status, status == 204 ? "" : "body");
        if (status == 302) {
            reply.headers = {{"Location", "/elsewhere"}};
        }
        server_.enqueue(reply);
        const Response response = client.get("/x");
        EXPECT_EQ(response.status, status);
    }
    EXPECT_EQ(server_.request_count(), 6u);  // the redirect was not followed
}

TEST_F(HttpClientTest, FollowsRedirectsWhenAsked) {
    Reply redirect = Reply::text(302, "");
    // The target is a path without a host and is resolved against the address of the first
    // request, so the second queued reply serves it.
    redirect.headers = {{"Location", "/target"}};
    server_.enqueue(redirect);
    server_.enqueue(Reply::text(200, "arrived"));
    auto options = options_for(server_.base_url());
    options.follow_redirects = true;
    HttpClient client(options);

    const Response response = client.get("/start");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    EXPECT_EQ(server_.last_request().path, "/target");
}

TEST_F(HttpClientTest, RepairsInvalidUtf8InBodies) {
    server_.enqueue(Reply::text(200, "ok \xff\xfe end"));
    HttpClient client(options_for(server_.base_url()));
    // The bytes FF and FE occur nowhere in valid UTF-8. Each is replaced by its own U+FFFD,
    // encoded as EF BF BD, so two bad bytes become six.
    EXPECT_EQ(client.get("/").body, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(HttpClientTest, StreamsABodyToASinkAsReceived) {
    // larger than the body cap, with bytes that are not UTF-8
    std::string body(300000, 'x');
    // Repairing this byte would make the body two bytes longer and fail the comparison below, so
    // the test shows that a sink gets the bytes unrepaired.
    body[5] = '\xff';
    Reply redirect = Reply::text(302, "moved away");
    redirect.headers = {{"Location", "/file"}};
    server_.enqueue(redirect);
    server_.enqueue(Reply::text(200, body, "application/octet-stream"));
    auto options = options_for(server_.base_url());
    options.follow_redirects = true;
    // The body is 300 times this cap and still arrives: the limit does not apply to a body that
    // goes to a sink.
    options.max_body_bytes = 1000;
    HttpClient client(options);

    std::string received;
    std::vector<long> statuses;
    Request request;
    request.path = "/start";
    // The sink is called once for each piece, with the status and headers of the final answer
    // already filled in. The content-length check would fail on the redirect's headers, since its
    // body is far shorter.
    request.body_sink = [&](const Response& head, std::string_view piece) {
        statuses.push_back(head.status);
        EXPECT_EQ(head.header("content-length"), std::to_string(body.size()));
        received.append(piece);
    };
    const Response response = client.send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(received, body);  // the redirect's own body is not handed over
    // More than one call proves that the body was passed on in pieces rather than collected first.
    EXPECT_GT(statuses.size(), 1u);
    EXPECT_THAT(statuses, ::testing::Each(200));
}

TEST_F(HttpClientTest, AFailingSinkEndsTheTransferWithItsError) {
    // Much of this body may still be unread when the sink throws. The next request must not take
    // those leftovers for its own answer.
    server_.enqueue(Reply::text(200, std::string(100000, 'x')));
    server_.enqueue(Reply::text(200, "next"));
    HttpClient client(options_for(server_.base_url()));
    Request request;
    request.body_sink = [](const Response&, std::string_view) {
        throw std::invalid_argument("disk full");
    };
    // The sink's exception leaves send() with its own type and is not turned into a
    // TransportError, so callers can tell their own failure from a network one.
    EXPECT_THROW(client.send(request), std::invalid_argument);
    EXPECT_EQ(client.get("/").body, "next");  // the client goes on
}

TEST_F(HttpClientTest, SurvivesAFailedRequestAndGoesOn) {
    server_.enqueue(Reply::close_without_answer());
    server_.enqueue(Reply::text(200, "again"));
    HttpClient client(options_for(server_.base_url()));
    EXPECT_THROW(client.get("/"), TransportError);
    EXPECT_EQ(client.get("/").body, "again");
}

// Failures that must surface as the right error type, quickly.
TEST_F(HttpClientTest, ConnectionRefusedIsAConnectError) {
    fakes::RefusingPort port;
    HttpClient client(options_for(port.base_url()));
    // EXPECT_THROW gives no access to the message, so the tests that check it use try and catch.
    // FAIL() covers the case in which nothing is thrown.
    try {
        client.get("/");
        FAIL() << "no error";
    } catch (const ConnectError& error) {
        EXPECT_THAT(error.what(), HasSubstr("port " + std::to_string(port.port())));
    }
}

TEST_F(HttpClientTest, UnresolvableNameIsAConnectError) {
    // The .invalid domain is reserved and never resolves, so the lookup fails on a working network
    // as well.
    HttpClient client(options_for("http://olb-no-such-host.invalid"));
    EXPECT_THROW(client.get("/"), ConnectError);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersTimesOutWaitingForData) {
    server_.enqueue(Reply::never_answer());
    auto options = options_for(server_.base_url());
    options.timeouts.read = 200ms;
    HttpClient client(options);
    try {
        client.get("/slow");
        FAIL() << "no error";
    } catch (const TimeoutError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Timed out waiting for the answer"));
    }
}

TEST_F(HttpClientTest, ListenerThatNeverAcceptsTimesOut) {
    // The system completes the TCP handshake for a listening socket before accept is called.
    // Connecting therefore succeeds, and it is the wait for an answer that runs out, giving a
    // TimeoutError and not a ConnectError.
    fakes::SilentPort port;
    auto options = options_for(port.base_url());
    options.timeouts.read = 200ms;
    HttpClient client(options);
    EXPECT_THROW(client.get("/"), TimeoutError);
}

TEST_F(HttpClientTest, PeerThatStopsReadingTimesOutWhileSending) {
    fakes::SilentPort port;
    auto options = options_for(port.base_url());
    options.timeouts.send = 200ms;
    options.timeouts.read = 60000ms;  // only the send phase may end this
    HttpClient client(options);
    try {
        // 64 MiB is far more than the socket buffers hold, so with nobody reading, the send has to
        // stall. A small body would fit into the buffers and the client would move on to waiting
        // for an answer.
        client.post_json("/", std::string(64u << 20, ' '));
        FAIL() << "no error";
    } catch (const TimeoutError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Timed out sending"));
    }
}

TEST_F(HttpClientTest, TimeOutAppliesToEachWaitNotToTheWholeAnswer) {
    // Five pieces, each after a pause shorter than the read time-out, but
    // together longer than it.
    RawServer trickle([](int socket) {
        RawServer::read_request(socket);
        RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
        for (char c : std::string("abcde")) {
            // Five pauses of 120 ms add up to 600 ms, over the 400 ms limit set below, while each
            // single wait stays well under it. A limit on the whole answer would fail this test.
            std::this_thread::sleep_for(120ms);
            RawServer::write_all(socket, std::string(1, c));
        }
    });
    auto options = options_for(trickle.base_url());
    options.timeouts.read = 400ms;
    HttpClient client(options);
    EXPECT_EQ(client.get("/").body, "abcde");
}

// A server that sends an answer of `length` bytes one byte at a time, each
// after a short pause, until the answer is done or the client has gone.
RawServer::ConnectionHandler trickling_answer(std::size_t length) {
    // The length is captured by value because the handler runs after this function has returned.
    return [length](int socket) {
        RawServer::read_request(socket);
        if (!RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                              std::to_string(length) + "\r\n\r\n")) {
            return;
        }
        for (std::size_t i = 0; i < length; ++i) {
            std::this_thread::sleep_for(20ms);
            // A failed write means that the client has gone. Without this exit a 10000-byte answer
            // would keep the handler busy for 200 seconds.
            if (!RawServer::write_all(socket, "x")) {
                return;
            }
        }
    };
}

TEST_F(HttpClientTest, DeadlineEndsAnAnswerThatKeepsTrickling) {
    // Every byte comes well within the read time-out; only the deadline ends it.
    RawServer trickle(trickling_answer(10000));
    auto options = options_for(trickle.base_url());
    options.timeouts.read = 2000ms;
    // At 20 ms a byte the whole answer would take about 200 seconds, and no single pause comes
    // near the read limit of 2000 ms, so the error can come only from this deadline.
    options.timeouts.total = 300ms;
    HttpClient client(options);
    try {
        client.get("/slow");
        FAIL() << "no error";
    } catch (const TimeoutError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Timed out waiting for the answer from "));
        EXPECT_THAT(error.what(), HasSubstr("(not done within 300 ms)"));
    }
}

TEST_F(HttpClientTest, DeadlineLeavesAQuickerAnswerAlone) {
    RawServer trickle(trickling_answer(5));
    auto options = options_for(trickle.base_url());
    // Five bytes at 20 ms each take about 100 ms, far inside this deadline, so setting one must
    // not disturb an answer that finishes in time.
    options.timeouts.total = 60000ms;
    HttpClient client(options);
    EXPECT_EQ(client.get("/").body, "xxxxx");
}

struct FailureCase {
    // This becomes part of the test's name through the generator below, so it may hold only
    // letters, digits and underscores and must differ between cases.
    const char* name;
    Reply reply;
};

class HttpClientFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailureTest, IsATransportErrorButNotConnectOrTimeout) {
    RecordingServer server;
    server.enqueue(GetParam().reply);
    HttpClient client(options_for(server.base_url()));
    // Handlers are tried in order, so the two narrower types come before TransportError; behind
    // it, a type derived from it would be caught as the general error and pass unnoticed.
    try {
        client.get("/");
        FAIL() << "no error";
    } catch (const ConnectError& error) {
        FAIL() << "connect error: " << error.what();
    } catch (const TimeoutError& error) {
        FAIL() << "time-out: " << error.what();
    } catch (const TransportError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientFailureTest,
    ::testing::Values(FailureCase{"CloseWithoutAnswer", Reply::close_without_answer()},
                      FailureCase{"CloseMidBody",
                                  Reply::cut_body(200, "{\"choices\": [1, 2, 3]}", 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientPeerTest, PortThatDoesNotSpeakHttpIsATransportError) {
    // The handler writes its banner at once without reading the request, so the first bytes the
    // client sees are not an HTTP status line.
    RawServer ssh([](int socket) {
        RawServer::write_all(socket, "SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n");
    });
    HttpClient client(options_for(ssh.base_url()));
    EXPECT_THROW(client.get("/"), TransportError);
}

TEST(HttpClientPeerTest, BodyUpToTheCapArrivesAndOneByteMoreFails) {
    struct Case {
        const char* name;
        std::size_t size;
        bool announced;  // with Content-Length, else chunked
        bool accepted;
    };
    // The cap is inclusive: 1000 bytes pass and 1001 fail.
    const Case cases[] = {
        {"at the cap", 1000, true, true},     {"at the cap, chunked", 1000, false, true},
        {"one byte over", 1001, true, false}, {"one byte over, chunked", 1001, false, false},
        {"far over", 100000, true, false},
    };
    for (const Case& c : cases) {
        RecordingServer server;
        const std::string body(c.size, 'x');
        // An announced length can be refused from the headers, but a chunked body gives no total
        // in advance and has to be counted as it arrives. Both ways are therefore tried on either
        // side of the limit.
        server.enqueue(c.announced ? Reply::text(200, body) : Reply::no_length(200, body));
        server.enqueue(Reply::text(200, "next"));
        auto options = options_for(server.base_url());
        options.max_body_bytes = 1000;
        HttpClient client(options);
        if (c.accepted) {
            EXPECT_EQ(client.get("/").body, body) << c.name;
        } else {
            try {
                client.get("/");
                ADD_FAILURE() << c.name << ": no error";
            } catch (const BodyTooLargeError& error) {
                EXPECT_THAT(error.what(), HasSubstr("larger than 1000 bytes")) << c.name;
            }
        }
        EXPECT_EQ(client.get("/").body, "next") << c.name;  // the client goes on
    }
}

TEST(HttpClientPeerTest, ReadingStopsAtTheCap) {
    // The server offers a gigabyte; the client ends the transfer once more
    // than the cap has arrived, so the server's writes soon fail.
    constexpr std::size_t OFFERED = std::size_t{1} << 30;
    // This is declared before the server and so destroyed after it, since the handler holds a
    // reference to it.
    std::promise<std::size_t> written;
    RawServer server([&written](int socket) {
        RawServer::read_request(socket);
        RawServer::write_all(
            socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(OFFERED) + "\r\n\r\n");
        const std::string chunk(std::size_t{64} << 10, 'x');
        std::size_t sent = 0;
        // The loop ends when the full gigabyte is out, after 16384 chunks, or when a write fails
        // because the client has gone. Either way the count is delivered, so the test's wait on
        // the future can end.
        while (sent < OFFERED && RawServer::write_all(socket, chunk)) {
            sent += chunk.size();
        }
        written.set_value(sent);
    });
    auto options = options_for(server.base_url());
    options.max_body_bytes = std::size_t{1} << 20;
    HttpClient client(options);
    EXPECT_THROW(client.get("/"), BodyTooLargeError);
    // The connection has to be gone before the future is read. While a client still held it
    // without reading, the server could stay blocked in a write and never report its count.
    client.close();
    // Socket buffers take a few megabytes more than the client read.
    EXPECT_LT(written.get_future().get(), std::size_t{64} << 20);
}

TEST(HttpClientPeerTest, ABodyAnnouncedOverTheCapIsRefusedWithoutWaitingForIt) {
    // The server announces one byte over the cap, sends the first few and
    // waits for the client to hang up: a client that read on would wait for
    // the rest and fail with a time-out instead.
    RawServer server([](int socket) {
        RawServer::read_request(socket);
        RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\nxxxx");
        char byte = 0;
        // This discards input until recv returns 0, when the client has closed, or an error.
        // Meanwhile the connection stays open, so the client cannot take a hang-up by the server
        // for the end of the body.
        while (::recv(socket, &byte, 1, 0) > 0) {
        }
    });
    auto options = options_for(server.base_url());
    options.max_body_bytes = 1000;
    HttpClient client(options);
    try {
        client.get("/");
        FAIL() << "no error";
    } catch (const BodyTooLargeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("larger than 1000 bytes"));
    }
}

TEST(HttpClientPeerTest, SelfSignedCertificateIsRejected) {
    RecordingServer server(RecordingServer::Options{.tls = true});
    HttpClient client(options_for(server.base_url()));
    try {
        client.get("/");
        FAIL() << "a self-signed certificate was accepted";
    } catch (const ConnectError& error) {
        // The TCP connection itself succeeds, so a rejected certificate must not be reported as a
        // failure to connect.
        FAIL() << "connect error: " << error.what();
    } catch (const TransportError& error) {
        EXPECT_THAT(error.what(), HasSubstr("certificate"));
    }
    // The certificate is judged during the TLS handshake, before any HTTP is sent, so the server
    // must not have seen a request or its headers.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, CtrlCAbortsAWaitingTransfer) {
    server_.enqueue(Reply::never_answer());
    server_.enqueue(Reply::text(200, "after"));
    auto options = options_for(server_.base_url());
    // With every limit at 60 seconds, only the interrupt can end the wait in reasonable time.
    options.timeouts = Timeouts::all(60000ms);
    HttpClient client(options);
    // Ctrl+C once the server holds the request, so the answer queued after
    // it goes to the next request rather than to this one.
    util::set_wait_hook([this] {
        // The request may not have been recorded yet when the hook first runs, so the test relies
        // on the hook being called again while the client waits.
        if (server_.request_count() >= 1) {
            util::request_interrupt();
        }
    });
    EXPECT_THROW(client.get("/hang"), util::Interrupted);

    // The hook goes first: the request count is already 1, so a hook still in place would raise
    // the interrupt again during the next request.
    util::set_wait_hook(nullptr);
    util::clear_interrupt();
    EXPECT_EQ(client.get("/").body, "after");
}

// The server's side of one kept-alive connection: answers one request, then
// reports whether the client closed the connection within ten seconds.
class OneConnection {
  public:
    OneConnection()
        : server_([this](int socket) {
              RawServer::read_request(socket);
              RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
              closed_.set_value(peer_closes(socket));
          }) {}
    std::string base_url() const { return server_.base_url(); }
    // Waits until the handler has reported. Call it only once for each object, because get()
    // leaves the future without a result to read.
    bool client_closed() { return closed_future_.get(); }

  private:
    static bool peer_closes(int socket) {
        pollfd p{socket, POLLIN, 0};
        char byte = 0;
        // poll gives 1 when something can be read and 0 after ten seconds of silence. recv then
        // returns 0 only if the peer has closed; a byte of data or an error counts as not closed.
        return ::poll(&p, 1, 10000) == 1 && ::recv(socket, &byte, 1, 0) == 0;
    }
    // The order of these members matters. The handler sets the promise, so the server is declared
    // last: it starts after the promise and future exist and is destroyed before them.
    std::promise<bool> closed_;
    std::future<bool> closed_future_ = closed_.get_future();
    RawServer server_;
};

TEST(HttpClientConnection, EndsWithCloseOrWithTheClient) {
    for (const bool by_close : {true, false}) {
        SCOPED_TRACE(by_close ? "close" : "destructor");
        OneConnection connection;
        {
            // The enclosing block destroys the client before the wait below. In the destructor
            // case nothing else closes the connection, and without the block the server would wait
            // out its ten seconds and report false.
            HttpClient client(options_for(connection.base_url()));
            // Constructing a client opens nothing. The connection is made by the first request and
            // stays open after the answer.
            EXPECT_FALSE(client.is_open());
            EXPECT_EQ(client.get("/").body, "ok");
            EXPECT_TRUE(client.is_open());
            if (by_close) {
                client.close();
                EXPECT_FALSE(client.is_open());
            }
        }
        EXPECT_TRUE(connection.client_closed());
    }
}

}  // namespace
}  // namespace olb::net
