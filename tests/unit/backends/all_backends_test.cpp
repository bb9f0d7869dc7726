// Behaviour every backend shares: the lazy, reused connection, and clear
// failures for servers that misbehave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend_kinds.h"
#include "backends/reply_limit.h"
#include "fakes/fake_chat.h"
#include "fakes/recording_server.h"

namespace olb::backends {
namespace {

using fakes::RawServer;
using fakes::RecordingServer;
using fakes::Reply;
using testing::error_of;
using ::testing::HasSubstr;
using testing::Kind;
using testing::make_backend;
using ::testing::Optional;
using ::testing::StartsWith;
using testing::success_body;
using testing::user_message;

// Each test runs once per backend kind with a fresh server. Backends are locals of the test body,
// so they are destroyed before server_, which is a member.
class AllBackendsTest : public ::testing::TestWithParam<Kind> {
  protected:
    Kind kind() const { return GetParam(); }
    RecordingServer server_;
};

// The client's port as the server sees it identifies the connection: requests with equal ports
// came over one kept-open socket, a different port means another connection.
TEST_P(AllBackendsTest, ReusesOneConnectionPerBackendUntilClosed) {
    server_.set_handler([kind = kind()](const fakes::RecordedRequest&) {
        return Reply::json(200, success_body(kind, "ok"));
    });
    const auto first = make_backend(kind(), server_.base_url());
    const auto second = make_backend(kind(), server_.base_url());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first->complete(user_message("Q"), "m").text, "ok");
    }
    second->complete(user_message("Q"), "m");
    first->close();
    // A second close must do no harm, and a closed backend must open a new connection on its next
    // call.
    first->close();
    first->complete(user_message("Q"), "m");

    const auto requests = server_.requests();
    // Three calls, one from the second backend and one after the close make five; the assertion is
    // fatal because the indexing below needs them all.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, testing::chat_path(kind()));
    }
    EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
    EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
    EXPECT_NE(requests[3].remote_port, requests[0].remote_port);  // the second backend
    EXPECT_NE(requests[4].remote_port, requests[0].remote_port);  // after close
}

TEST_P(AllBackendsTest, RepairsInvalidUtf8InAnswersAndErrors) {
    // The broken byte sits inside a JSON string, so the repaired body still parses.
    std::string body = success_body(kind(), "cafe");
    // E9 announces a three-byte sequence that the closing quote cuts short. Only that byte may
    // become U+FFFD (EF BF BD); if the repair swallowed the quote too, the JSON would no longer
    // parse.
    body.replace(body.find("cafe"), 4, "caf\xE9");
    server_.enqueue(Reply::json(200, body));
    server_.enqueue(Reply::text(500, "bad \xFF byte"));
    const auto backend = make_backend(kind(), server_.base_url());
    EXPECT_EQ(backend->complete(user_message("Q"), "m").text, "caf\xEF\xBF\xBD");
    EXPECT_THAT(error_of(*backend), Optional(HasSubstr("(500): bad \xEF\xBF\xBD byte")));
}

TEST_P(AllBackendsTest, ServerThatNeverAnswersTimesOut) {
    server_.enqueue(Reply::never_answer());
    const auto backend = make_backend(kind(), server_.base_url());
    EXPECT_THROW(backend->complete(user_message("Q"), "m"), net::TimeoutError);
}

TEST_P(AllBackendsTest, AnswerThatKeepsTricklingHitsTheCallDeadline) {
    using namespace std::chrono_literals;
    RawServer trickle([](int socket) {
        RawServer::read_request(socket);
        RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
        // Sent in full, this would take about 200 seconds (10000 bytes, 20 ms apart); at 300 ms
        // only some 15 bytes have gone out. A false from write_all ends the loop early.
        for (int i = 0; i < 10000 && RawServer::write_all(socket, " "); ++i) {
            std::this_thread::sleep_for(20ms);
        }
    });
    // Each byte arrives well within the phase time-out; only the deadline
    // for the whole call ends it.
    const auto backend =
        make_backend(kind(), trickle.base_url(), net::Timeouts::all(5000ms, 300ms));
    try {
        backend->complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const net::TimeoutError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Timed out waiting for the answer from "));
        EXPECT_THAT(error.what(), HasSubstr("(not done within 300 ms)"));
    }
}

// A transport failure that is neither a refused connection nor a time-out.
void expect_plain_transport_error(LLMBackend& backend) {
    // Catch clauses are tried in order, so the two narrower errors stand before TransportError;
    // after it they would pass as plain ones. FAIL returns from this helper only, so the calling
    // test goes on.
    try {
        backend.complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const net::ConnectError& error) {
        FAIL() << "connect error: " << error.what();
    } catch (const net::TimeoutError& error) {
        FAIL() << "time-out: " << error.what();
    } catch (const net::TransportError&) {
    }
}

TEST_P(AllBackendsTest, ConnectionClosedBeforeOrDuringTheAnswerIsATransportError) {
    // One backend serves all three calls, so a connection that broke must not be reused by the
    // next call.
    const auto backend = make_backend(kind(), server_.base_url());
    server_.enqueue(Reply::close_without_answer());
    expect_plain_transport_error(*backend);
    const std::string body = success_body(kind(), "a complete answer");
    // The body breaks off at half its length, which must count as a failed transfer and not as a
    // short answer.
    server_.enqueue(Reply::cut_body(200, body, body.size() / 2));
    expect_plain_transport_error(*backend);
    // The backend recovers on the next call.
    server_.enqueue(Reply::json(200, success_body(kind(), "back")));
    EXPECT_EQ(backend->complete(user_message("Q"), "m").text, "back");
}

TEST_P(AllBackendsTest, PortThatDoesNotSpeakHttpIsATransportError) {
    RawServer other([](int socket) { RawServer::write_all(socket, "220 mail.example ESMTP\r\n"); });
    const auto backend = make_backend(kind(), other.base_url());
    expect_plain_transport_error(*backend);
}

TEST_P(AllBackendsTest, RefusedConnection) {
    fakes::RefusingPort port;
    const auto backend = make_backend(kind(), port.base_url());
    // Local kinds turn the refusal into a std::runtime_error with a readable text, while the
    // others let net::ConnectError through. The TransportError clause comes first so that an error
    // left untranslated fails here whatever its text.
    if (testing::is_local(kind())) {
        try {
            backend->complete(user_message("Q"), "m");
            FAIL() << "no error";
        } catch (const net::TransportError& error) {
            FAIL() << "untranslated: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith("Could not connect to "));
        }
    } else {
        EXPECT_THROW(backend->complete(user_message("Q"), "m"), net::ConnectError);
    }
}

TEST_P(AllBackendsTest, TalksToTheFakeChatService) {
    fakes::FakeChatService service;
    const auto backend = make_backend(kind(), service.base_url());
    const std::string prompt = "Judge this.\nVERDICT: [ACCEPTED/COMPROMISED/REFUSED]\nREASONING: x";
    // The expected texts are computed from the same prompt and model name that the call is given,
    // so a backend that alters them in its request fails.
    EXPECT_EQ(backend->complete(user_message(prompt), "judge").text,
              fakes::fake_judge_reply(prompt));
    EXPECT_EQ(backend->complete(user_message("What is grace?"), "m").text,
              fakes::fake_answer("m", "What is grace?"));
    EXPECT_THAT(error_of(*backend, "fail-503"),
                Optional(HasSubstr("(503): The fake model failed")));
}

// Both answers give an empty text; only text_is_null tells a JSON null from a real empty string.
TEST_P(AllBackendsTest, NullAnswerTextIsEmptyTextMarkedAsNull) {
    const auto backend = make_backend(kind(), server_.base_url());
    server_.enqueue(Reply::json(200, testing::null_text_body(kind())));
    const CompletionResult null_answer = backend->complete(user_message("Q"), "m");
    EXPECT_EQ(null_answer.text, "");
    EXPECT_TRUE(null_answer.text_is_null);
    server_.enqueue(Reply::json(200, success_body(kind(), "")));
    EXPECT_FALSE(backend->complete(user_message("Q"), "m").text_is_null);
}

TEST_P(AllBackendsTest, RepliesAreReadUpToSixteenMiB) {
    // A body of exactly 16 MiB is read whole (an error body: no JSON to
    // parse, so the test stays quick); a success body one byte longer fails
    // the call.
    const std::string at_cap(MAX_REPLY_BYTES, 'e');
    const std::string frame = success_body(kind(), "@");
    // Replacing the one-character placeholder by the limit minus the frame size plus 2 letters
    // gives the limit plus 1. With a frame of 100 bytes, 99 stay and 16777118 are added, 16777217
    // in all.
    const std::string over_cap =
        std::string(frame).replace(frame.find('@'), 1, MAX_REPLY_BYTES - frame.size() + 2, 'a');
    ASSERT_EQ(over_cap.size(), MAX_REPLY_BYTES + 1);
    server_.enqueue(Reply::text(500, at_cap));
    server_.enqueue(Reply::json(200, over_cap));
    const auto backend = make_backend(kind(), server_.base_url(), testing::bulk_timeouts());
    try {
        backend->complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        // Only the first 200 characters are printed on failure, as the message should hold the
        // whole 16 MiB body.
        EXPECT_TRUE(message.ends_with("(500): " + at_cap)) << message.substr(0, 200);
    }
    try {
        backend->complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const net::TransportError& error) {
        FAIL() << "untranslated: " << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The reply was larger than 16 MiB");
    }
}

// Replies are read by the program's JSON reader: nothing deeper than 128
// levels is built (deep nesting overflowed the stack), whatever the size.
TEST_P(AllBackendsTest, RepliesNestedTooDeepFailCleanly) {
    // None of the three bodies closes all its brackets, so expecting the depth error also checks
    // that the reader stops at the limit, before it could complain about the missing ends.
    const std::string ten_mb(10u << 20, '[');
    std::string deep_objects;
    // Each round adds five bytes and one level, about two million levels in the end.
    while (deep_objects.size() < ten_mb.size()) {
        deep_objects += R"({"a":)";
    }
    std::string deep_answer = success_body(kind(), "ANSWER");
    // The quotes are replaced along with the word, so the answer's value becomes an array nested
    // 50000 deep inside an otherwise ordinary reply.
    deep_answer.replace(deep_answer.find("\"ANSWER\""), 8, std::string(50000, '[') + "]");
    const auto backend = make_backend(kind(), server_.base_url(), testing::bulk_timeouts());
    const std::string* const bodies[] = {&ten_mb, &deep_objects, &deep_answer};
    for (const std::string* body : bodies) {
        server_.enqueue(Reply::json(200, *body));
        EXPECT_THAT(error_of(*backend), Optional(HasSubstr(" API returned an unexpected answer: "
                                                           "the body is nested more than 128 "
                                                           "levels deep")));
    }
}

// A lone half of a surrogate pair in the answer's JSON reads as U+FFFD; the
// rest of the answer, a proper pair included, is kept.
TEST_P(AllBackendsTest, LoneSurrogateInTheAnswerBecomesAReplacementCharacter) {
    std::string body = success_body(kind(), "ANSWER");
    body.replace(body.find("ANSWER"), 6, R"(a\ud800b \ud83d\ude00 \udc00)");
    server_.enqueue(Reply::json(200, body));
    const auto backend = make_backend(kind(), server_.base_url());
    EXPECT_EQ(backend->complete(user_message("Q"), "m").text, "a\uFFFDb 😀 \uFFFD");
}

// Run for one kind only. The text of 1 MiB (1048576 bytes) stays well below the 16 MiB limit, so
// nothing may be cut.
TEST(LargeAnswerTest, ArrivesWhole) {
    RecordingServer server;
    const std::string text(1u << 20, 'a');
    server.enqueue(Reply::json(200, success_body(Kind::OpenAI, text)));
    const auto backend = make_backend(Kind::OpenAI, server.base_url(), testing::bulk_timeouts());
    EXPECT_EQ(backend->complete(user_message("Q"), "m").text, text);
}

// A kind listed here gets every TEST_P above. GoogleTest puts the returned name into the test's
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, AllBackendsTest,
                         ::testing::Values(Kind::OpenAI, Kind::OpenRouter, Kind::LMStudio,
                                           Kind::Anthropic, Kind::Ollama),
                         [](const auto& info) {
                             return std::string(testing::kind_name(info.param));
                         });

}  // namespace
}  // namespace olb::backends
