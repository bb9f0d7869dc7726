/*
 * Checks the Ollama backend's requests, answers and errors. Most tests queue replies on a fake
 * server and call complete(); two others aim at a port where nobody listens, to see the advice
 * given when Ollama isn't running. The last of these uses Ollama's real default port and is
 * skipped if that port is in use.
 */
#include "backends/ollama_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_kinds.h"
#include "fakes/recording_server.h"

namespace olb::backends {
namespace {

using fakes::RecordingServer;
using fakes::Reply;
using testing::error_of;
using testing::user_message;

TEST(OllamaBackendTest, SendsChatRequestWithStreamFalse) {
    RecordingServer server;
    // The extra slash must be dropped, or the path recorded below would not be exactly
    // "/api/chat".
    OllamaBackend backend(server.base_url() + "/");
    // The second round shows that the same backend can answer again after a finished call. The
    // request read after the loop is the one from that round.
    for (int i = 0; i < 2; ++i) {
        server.enqueue(Reply::json(200, fakes::ollama_chat_body("m", "<think>x</think> Hi ")));
        const CompletionResult result = backend.complete(user_message("Hello"), "llama3.2");
        EXPECT_EQ(result.text, "<think>x</think> Hi ");
        EXPECT_EQ(result.thought_process, std::nullopt);
    }
    const auto request = server.last_request();
    EXPECT_EQ(request.path, "/api/chat");
    EXPECT_EQ(request.body,
              "{\"model\":\"llama3.2\",\"messages\":[{\"role\":\"user\",\"content\":\"Hello\"}],"
              "\"stream\":false}");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

// The "thinking" member is left out of the text. A null content reads as "", unlike an absent one,
// which is an error in the table further down.
TEST(OllamaBackendTest, IgnoresThinkingAndReadsNullContentAsEmpty) {
    RecordingServer server;
    OllamaBackend backend(server.base_url());
    server.enqueue(
        Reply::json(200, R"({"message":{"role":"assistant","content":"A","thinking":"T"}})"));
    EXPECT_EQ(backend.complete(user_message("Q"), "m").text, "A");
    server.enqueue(Reply::json(200, R"({"message":{"content":null}})"));
    EXPECT_EQ(backend.complete(user_message("Q"), "m").text, "");
}

// An "error" member that is a string is used as it is, and one that is an object is written out as
// JSON. Without that member the whole body is used, down to its final line break. The last three
// rows have status 200 and fail on the body's shape.
TEST(OllamaBackendTest, ErrorsUseTheErrorMemberOrTheBody) {
    RecordingServer server;
    OllamaBackend backend(server.base_url());
    const std::pair<Reply, std::string> cases[] = {
        {Reply::json(404, R"({"error":"model \"llama9\" not found, try pulling it first"})"),
         R"(Ollama API error (404): model "llama9" not found, try pulling it first)"},
        {Reply::text(500, "internal failure\n"), "Ollama API error (500): internal failure\n"},
        {Reply::json(400, R"({"error":{"message":"nested"}})"),
         R"(Ollama API error (400): {"message":"nested"})"},
        {Reply::json(503, R"({"status":"loading"})"),
         R"(Ollama API error (503): {"status":"loading"})"},
        {Reply::json(200, "not json"),
         "Ollama API returned an unexpected answer: the body is not JSON"},
        {Reply::json(200, R"({"done":true})"),
         "Ollama API returned an unexpected answer: no member 'message'"},
        {Reply::json(200, R"({"message":{"role":"assistant"}})"),
         "Ollama API returned an unexpected answer: no member 'content'"},
    };
    for (const auto& [reply, message] : cases) {
        server.enqueue(reply);
        EXPECT_EQ(error_of(backend), message);
    }
}

TEST(OllamaBackendTest, RefusedConnectionNamesTheAddressAndKeepsTheCause) {
    fakes::RefusingPort port;
    OllamaBackend backend(port.base_url() + "//");
    try {
        backend.complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not connect to Ollama at " + port.base_url() +
                      ". Make sure Ollama is running (run 'ollama serve').");
        // The readable message wraps the original ConnectError. rethrow_if_nested does nothing
        // when no cause is attached, so a lost cause fails this line.
        EXPECT_THROW(std::rethrow_if_nested(error), net::ConnectError);
    }
}

// Tries a TCP connection to the IPv4 loopback address and closes it at once. If the socket can't
// be made, connect fails on the bad descriptor and the answer is false.
bool something_listens_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port goes into the address in network byte order. It has to fit in 16 bits, as the cast
    // would drop the higher ones.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(OllamaBackendTest, DefaultAddressAppearsInTheConnectionMessage) {
    // A running server would accept the connection, and the error this test waits for would not
    // come.
    if (something_listens_on(11434)) {
        GTEST_SKIP() << "a server runs on Ollama's port";
    }
    OllamaBackend backend;
    try {
        backend.complete(user_message("Q"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // what() is wrapped in a string because the other side is a literal: EXPECT_EQ on two char
        // pointers would compare addresses and not text.
        EXPECT_EQ(std::string(error.what()),
                  "Could not connect to Ollama at http://localhost:11434. Make sure Ollama is "
                  "running (run 'ollama serve').");
    }
}

}  // namespace
}  // namespace olb::backends
