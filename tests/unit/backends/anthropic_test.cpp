/*
 * Drives the Anthropic backend against a fake server and compares what was sent and what came
 * back. Each test queues a reply with enqueue, asks one question through complete(), and then
 * looks at the recorded request, the CompletionResult, or the error message that error_of catches.
 * The reply is queued before the call that is to receive it.
 */
#include "backends/anthropic_backend.h"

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

TEST(AnthropicBackendTest, SendsMessagesRequestWithItsHeaders) {
    RecordingServer server;
    server.enqueue(Reply::json(200, fakes::anthropic_message_body("m", "Hi back")));
    AnthropicBackend backend("sk-ant", server.base_url());
    backend.complete(user_message("Hello"), "claude-3-5-sonnet");

    const auto request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    // Compared as one string, so the order of the members and the max_tokens of 4096, which the
    // caller never passed, are fixed here too.
    EXPECT_EQ(request.body,
              "{\"model\":\"claude-3-5-sonnet\",\"messages\":[{\"role\":\"user\",\"content\":"
              "\"Hello\"}],\"max_tokens\":4096}");
    EXPECT_EQ(request.header("x-api-key"), "sk-ant");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    // The header lookup yields at most one value and so can't show a header sent twice. Counting
    // over the raw list can: one entry in each of the two spellings would give 2.
    int content_types = 0;
    for (const auto& [name, value] : request.headers) {
        content_types += name == "content-type" || name == "Content-Type";
    }
    EXPECT_EQ(content_types, 1);
}

struct ContentCase {
    const char* name;
    std::string body;
    std::string text;
    // nullopt means the answer held no thinking block, while "" means it held one without any
    // text. The EmptyThinking and EmptyContent rows keep the two apart.
    std::optional<std::string> thought_process;
};

// With its leading colons ::testing is GoogleTest; plain testing in this namespace is
// olb::backends::testing, the helpers of backend_kinds.h.
class AnthropicContentTest : public ::testing::TestWithParam<ContentCase> {};

// Blocks of one type are joined in order with nothing between them: "Hello " and "world" give
// "Hello world", and the thinking "a" and "b" give "ab" although a text block stands between them.
TEST_P(AnthropicContentTest, CollectsTextAndThinkingBlocks) {
    const ContentCase& c = GetParam();
    RecordingServer server;
    server.enqueue(Reply::json(200, c.body));
    AnthropicBackend backend("sk", server.base_url());
    const CompletionResult result = backend.complete(user_message("Q"), "m");
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.thought_process, c.thought_process);
}

// The first member of each row becomes the test's name, so it has to be unique and made of letters
// and digits. Entries that are not text or thinking blocks, even a bare 7, are skipped without an
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnthropicContentTest,
    ::testing::Values(
        ContentCase{
            "TwoTextBlocks",
            R"({"content":[{"type":"text","text":"Hello "},{"type":"text","text":"world"}]})",
            "Hello world", std::nullopt},
        ContentCase{"ThinkingThenText",
                    R"({"content":[{"type":"thinking","thinking":"Let me see."},)"
                    R"({"type":"text","text":"Answer"}]})",
                    "Answer", "Let me see."},
        ContentCase{"TwoThinkingBlocks",
                    R"({"content":[{"type":"thinking","thinking":"a"},{"type":"text","text":"x"},)"
                    R"({"type":"thinking","thinking":"b"}]})",
                    "x", "ab"},
        ContentCase{"EmptyThinking",
                    R"({"content":[{"type":"thinking","thinking":""},{"type":"text","text":"x"}]})",
                    "x", ""},
        ContentCase{"ThinkingWithoutMember", R"({"content":[{"type":"thinking"}]})", "", ""},
        ContentCase{"EmptyContent", R"({"content":[]})", "", std::nullopt},
        ContentCase{"NoContent", R"({"id":"msg"})", "", std::nullopt},
        ContentCase{"NullContent", R"({"content":null})", "", std::nullopt},
        ContentCase{"NullText", R"({"content":[{"type":"text","text":null}]})", "", std::nullopt},
        ContentCase{"OtherBlocksIgnored",
                    R"({"content":[{"type":"tool_use","text":"no"},{"text":"untyped"},7,)"
                    R"({"type":"redacted_thinking","data":"x"},{"type":"text","text":"yes"}]})",
                    "yes", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The message is error.message where the body has one, and otherwise the whole body as received. A
// 201 is an error even with a well-formed answer in it.
TEST(AnthropicBackendTest, StatusErrorsPreferTheErrorMessage) {
    RecordingServer server;
    AnthropicBackend backend("sk", server.base_url());
    const std::pair<Reply, std::string> cases[] = {
        {Reply::json(400, R"({"type":"error","error":{"type":"invalid_request_error",)"
                          R"("message":"max_tokens too large"}})"),
         "Anthropic API error (400): max_tokens too large"},
        {Reply::text(529, "Overloaded"), "Anthropic API error (529): Overloaded"},
        {Reply::json(500, R"({"error":"flat"})"), R"(Anthropic API error (500): {"error":"flat"})"},
        {Reply::json(500, R"({"error":{"type":"x"}})"),
         R"(Anthropic API error (500): {"error":{"type":"x"}})"},
        {Reply::json(201, fakes::anthropic_message_body("m", "x")),
         "Anthropic API error (201): " + fakes::anthropic_message_body("m", "x")},
    };
    // One backend serves all the rows, so a failed call must leave it fit for the next one.
    for (const auto& [reply, message] : cases) {
        server.enqueue(reply);
        EXPECT_EQ(error_of(backend), message);
    }
}

// These replies have status 200, so the error comes from reading the body. A text of 3 fails here,
// whereas the NullText row above reads null as empty.
TEST(AnthropicBackendTest, UnreadableSuccessBodiesFail) {
    RecordingServer server;
    AnthropicBackend backend("sk", server.base_url());
    const std::pair<std::string, std::string> cases[] = {
        {"<html>oops</html>", "the body is not JSON"},
        {"[]", "the body is not a JSON object"},
        {R"({"content":"text"})", "'content' is not a list"},
        {R"({"content":[{"type":"text","text":3}]})", "'text' is not text"},
    };
    for (const auto& [body, what] : cases) {
        server.enqueue(Reply::json(200, body));
        EXPECT_EQ(error_of(backend), "Anthropic API returned an unexpected answer: " + what)
            << body;
    }
}

}  // namespace
}  // namespace olb::backends
